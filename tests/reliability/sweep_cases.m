function cases = sweep_cases(plugin)
  % The bad-input table of one plug-in: every row is one call, run in a
  % child octave-cli by sweep_child. Fields:
  %   label   what the call does wrong (or right)
  %   args    the cell of inputs
  %   nout    outputs requested (0: the result goes to ans)
  %   expect  'error' when the call must be refused, 'any' when a result and
  %           an error are both acceptable, 'result' when it must succeed
  % The table is built from one valid call per plug-in and a kind per input
  % slot, so that every input position meets every mutation of its kind.
  [valid, kinds, names, nout] = valid_call(plugin);
  t = cell(0, 4);

  % The valid call itself, with every count of outputs.
  for k = 0:6
    t(end + 1, :) = {sprintf('valid inputs, %d outputs', k), valid, k, ifelse(k <= max_outputs(plugin), 'result', 'error')};
  end

  % Input counts 0..12: the leading inputs of the valid call, padded with
  % further double arrays beyond the last position.
  required = sum(!strcmp(kinds, 'seed'));
  for k = 0:12
    args = [valid, repmat({ones(3)}, 1, max(0, k - numel(valid)))];
    args = args(1:k);
    expect = ifelse(k == required || k == numel(valid), 'result', 'error');
    for n = unique([1, nout])
      t(end + 1, :) = {sprintf('%d inputs, %d outputs', k, n), args, n, expect};
    end
  end
  t(end + 1, :) = {'0 inputs, 0 outputs', {}, 0, 'error'};
  t(end + 1, :) = {'12 inputs, 5 outputs', [valid, repmat({1}, 1, 12 - numel(valid))], 5, 'error'};

  % Every slot against every mutation of its kind.
  for s = 1:numel(valid)
    m = mutations(kinds{s}, valid{s});
    for r = 1:rows(m)
      args = valid;
      args{s} = m{r, 2};
      t(end + 1, :) = {sprintf('%s: %s', names{s}, m{r, 1}), args, nout, m{r, 3}};
    end
  end

  % Calls that change several inputs together.
  m = plugin_cases(plugin, valid);
  t = [t; m(:, 1), m(:, 2), repmat({nout}, rows(m), 1), m(:, 3)];

  cases = cell2struct(t, {'label', 'args', 'nout', 'expect'}, 2);
end

function n = max_outputs(plugin)
  if strcmp(plugin, 'plindor')
    n = 1;
  else
    n = 4;
  end
end

function [valid, kinds, names, nout] = valid_call(plugin)
  % A small, well-posed call: n = 2, p = 1 (K = 6), T = 3.
  T = 3; n = 2; p = 1; K = n * (n * p + 1);
  Y = reshape(sin(1:n * T), n, T);
  Z = 0.5 * reshape(cos(1:K * n * T), K, n, T);
  B = eye(K) + 0.1 * triu(ones(K), 1);
  V = 0.1 * ones(T + 1, K);
  A = [1 0; 0.3 1];
  H = ones(T + 1, n);
  b0 = zeros(K, 1);
  P0 = eye(K);
  dims = {int32(T), int32(n), int32(p)};
  dim_names = {'T', 'n', 'p'};
  switch plugin
    case 'vexlo'
      valid = [{Y, Z, B, V, A, H, b0, P0}, dims];
      names = [{'Y', 'Z', 'B', 'V', 'A', 'H', 'b0', 'P0'}, dim_names];
      kinds = [repmat({'array'}, 1, 8), {'dim', 'dim', 'dim0'}];
      nout = 3;
    case 'tramid'
      valid = [{Y, Z, 0.01 * eye(K), A, H, b0, P0}, dims];
      names = [{'Y', 'Z', 'Q', 'A', 'H', 'b0', 'P0'}, dim_names];
      kinds = [repmat({'array'}, 1, 7), {'dim', 'dim', 'dim0'}];
      nout = 3;
    case 'quorvel'
      Btt = reshape(sin(1:K * T), K, T);
      Ptt = repmat(eye(K), [1, 1, T]);
      Ptt1 = repmat(2 * eye(K), [1, 1, T]);
      valid = [{Btt, Ptt, Ptt1}, dims, {7}];
      names = [{'Btt', 'Ptt', 'Ptt1'}, dim_names, {'seed'}];
      kinds = [repmat({'array'}, 1, 3), {'dim', 'dim', 'dim0', 'seed'}];
      nout = 3;
    case 'plindor'
      valid = {[4 2 0; 2 3 1; 0 1 5]};
      names = {'C'};
      kinds = {'matrix'};
      nout = 1;
    otherwise
      error('sweep:unknownPlugin', 'no sweep table for %s', plugin);
  end
end

function t = mutations(kind, x)
  % The mutations of one input slot of the given kind, applied to its valid
  % value x. Each has a label, the value passed and the expected outcome.
  t = cell(0, 3);

  % Classes other than double, each holding the same numbers where the
  % class can. Only dimension and seed slots take integers.
  int_classes = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  takes_int = @(c) any(strcmp(kind, {'dim', 'dim0'})) && strcmp(c, 'int32') || strcmp(kind, 'seed');
  for c = int_classes
    if takes_int(c{1})
      expect = 'any';
    else
      expect = 'error';
    end
    t(end + 1, :) = {['class ', c{1}], cast(x, c{1}), expect};
  end
  t(end + 1, :) = {'class single', single(x), 'error'};
  t(end + 1, :) = {'class logical', logical(x != 0), 'error'};
  t(end + 1, :) = {'class char', char(65 + zeros(size(x(:, :)))), 'error'};
  t(end + 1, :) = {'complex', complex(double(x), ones(size(x))), 'error'};
  t(end + 1, :) = {'complex with zero imaginary part', complex(double(x), zeros(size(x))), 'error'};
  t(end + 1, :) = {'sparse', sparse(double(x(:, :))), 'error'};
  t(end + 1, :) = {'sparse logical', sparse(logical(x(:, :) != 0)), 'error'};
  t(end + 1, :) = {'complex single', complex(single(x), ones(size(x), 'single')), 'error'};
  t(end + 1, :) = {'cell', {x}, 'error'};
  t(end + 1, :) = {'struct', struct('value', {x}), 'error'};
  t(end + 1, :) = {'function handle', @sin, 'error'};
  t(end + 1, :) = {'empty double', [], ifelse(strcmp(kind, 'matrix'), 'any', 'error')};  % 0 x 0 is a matrix
  t(end + 1, :) = {'empty int32', int32([]), 'error'};
  t(end + 1, :) = {'empty cell', {}, 'error'};

  switch kind
    case 'array'
      x = double(x);
      t(end + 1, :) = {'one element short', x(1:end - 1), 'error'};
      t(end + 1, :) = {'scalar', x(1), 'error'};
      t(end + 1, :) = {'one element more', [x(:); 7], 'any'};
      t(end + 1, :) = {'as a row', x(:).', 'any'};
      t = [t; value_rows(x)];
    case 'matrix'
      t(end + 1, :) = {'one column short', x(:, 1:end - 1), 'error'};
      t(end + 1, :) = {'one column more', [x, ones(rows(x), 1)], 'any'};
      t(end + 1, :) = {'one row more', [x; ones(1, columns(x))], 'error'};
      t(end + 1, :) = {'3-D', cat(3, x, x), 'any'};
      t(end + 1, :) = {'0 x 0', zeros(0, 0), 'any'};
      t(end + 1, :) = {'0 x 3', zeros(0, 3), 'any'};
      t(end + 1, :) = {'3 x 0', zeros(3, 0), 'error'};
      t(end + 1, :) = {'1 x 1 negative', -1, 'any'};
      t(end + 1, :) = {'zeros', zeros(3), 'any'};
      t(end + 1, :) = {'minus identity', -eye(3), 'any'};
      t(end + 1, :) = {'ones (semidefinite)', ones(3), 'any'};
      t(end + 1, :) = {'lower triangle garbage', x + tril(ones(3) * 1e300, -1), 'any'};
      t = [t; value_rows(x)];
    case {'dim', 'dim0'}
      t(end + 1, :) = {'zero', int32(0), ifelse(strcmp(kind, 'dim0'), 'any', 'error')};
      t(end + 1, :) = {'minus one', int32(-1), 'error'};
      t(end + 1, :) = {'intmin', intmin('int32'), 'error'};
      t(end + 1, :) = {'intmax', intmax('int32'), 'error'};
      t(end + 1, :) = {'46341 (square beyond int32)', int32(46341), 'error'};
      t(end + 1, :) = {'double integer', double(x), 'any'};
      t(end + 1, :) = {'double non-integer', double(x) + 0.5, 'error'};
      t(end + 1, :) = {'double beyond int32', 2^31, 'error'};
      t(end + 1, :) = {'double -0', -0, ifelse(strcmp(kind, 'dim0'), 'any', 'error')};
      t(end + 1, :) = {'double NaN', NaN, 'error'};
      t(end + 1, :) = {'double Inf', Inf, 'error'};
      t(end + 1, :) = {'double -Inf', -Inf, 'error'};
      t(end + 1, :) = {'int32 pair', [x, x], 'error'};
      t(end + 1, :) = {'complex int32', complex(x, int32(0)), 'error'};
      t(end + 1, :) = {'int32 1 x 1 x 1 x 0', zeros(1, 1, 1, 0, 'int32'), 'error'};
    case 'seed'
      t(end + 1, :) = {'zero', 0, 'any'};
      t(end + 1, :) = {'minus one', -1, 'error'};
      t(end + 1, :) = {'int8 minus one', int8(-1), 'error'};
      t(end + 1, :) = {'2^53', 2^53, 'any'};
      t(end + 1, :) = {'2^53 + 2 (inexact)', 2^53 + 2, 'any'};
      t(end + 1, :) = {'2^64 as double', 2^64, 'error'};
      t(end + 1, :) = {'uint64 max', intmax('uint64'), 'any'};
      t(end + 1, :) = {'non-integer', 7.5, 'error'};
      t(end + 1, :) = {'NaN', NaN, 'error'};
      t(end + 1, :) = {'Inf', Inf, 'error'};
      t(end + 1, :) = {'pair', [7, 7], 'error'};
  end

end

function t = value_rows(x)
  % Values the routines must survive: any outcome, no crash, no hang.
  t = cell(0, 3);
  first = x; first(1) = NaN; t(end + 1, :) = {'first element NaN', first, 'any'};
  first = x; first(1) = Inf; t(end + 1, :) = {'first element Inf', first, 'any'};
  first = x; first(1) = -Inf; t(end + 1, :) = {'first element -Inf', first, 'any'};
  t(end + 1, :) = {'all NaN', NaN(size(x)), 'any'};
  t(end + 1, :) = {'all Inf', Inf(size(x)), 'any'};
  t(end + 1, :) = {'all -Inf', -Inf(size(x)), 'any'};
  t(end + 1, :) = {'all subnormal', 5e-324 * ones(size(x)), 'any'};
  t(end + 1, :) = {'all 1e308', 1e308 * ones(size(x)), 'any'};
  t(end + 1, :) = {'all -1e308', -1e308 * ones(size(x)), 'any'};
  t(end + 1, :) = {'all zero', zeros(size(x)), 'any'};
end


function v = ifelse(c, a, b)
  if c
    v = a;
  else
    v = b;
  end
end

function t = plugin_cases(plugin, valid)
  % Calls that change several inputs at once: dimensions whose products
  % overflow, singular and non-factorisable matrices, nearly singular ones.
  t = cell(0, 3);
  with = @(varargin) replaced(valid, varargin{:});

  switch plugin
    case {'vexlo', 'tramid'}
      if strcmp(plugin, 'vexlo')
        iT = 9; iA = 5; iH = 6; iZ = 2;
      else
        iT = 8; iA = 4; iH = 5; iZ = 2;
      end
      in = iT + 1; ip = iT + 2;
      t(end + 1, :) = {'n = p = intmax (K overflows)', with(in, intmax('int32'), ip, intmax('int32')), 'error'};
      t(end + 1, :) = {'n = 65536, p = 65535 (n*p+1 overflows)', with(in, int32(65536), ip, int32(65535)), 'error'};
      t(end + 1, :) = {'n = 46340, p = 1 (K fits, K*K*T does not)', with(in, int32(46340), ip, int32(1)), 'error'};
      t(end + 1, :) = {'T = intmax, n = intmax, p = 0', with(iT, intmax('int32'), in, intmax('int32'), ip, int32(0)), 'error'};
      t(end + 1, :) = {'T = intmax with small n', with(iT, intmax('int32')), 'error'};
      t(end + 1, :) = {'n = 0, p = 5', with(in, int32(0), ip, int32(5)), 'error'};
      t(end + 1, :) = {'A singular (zeros)', with(iA, zeros(2)), 'error'};
      t(end + 1, :) = {'A singular (rank one)', with(iA, ones(2)), 'error'};
      t(end + 1, :) = {'A nearly singular', with(iA, [1 1; 1 1 + 1e-17]), 'any'};
      Z = valid{iZ}; Z(:, :, end) = 0;
      H = valid{iH}; H(end, :) = 0;
      t(end + 1, :) = {'F singular in the last period', with(iZ, Z, iH, H), 'error'};
      H = valid{iH}; H(end, :) = [1, 1e-30];
      t(end + 1, :) = {'F nearly singular in the last period', with(iZ, Z, iH, H), 'any'};
      t(end + 1, :) = {'every variance zero', with(iH, zeros(size(valid{iH}))), 'any'};
      % K = 1000, T = 1000: every input is a few MB, each K x K x T output
      % 8 GB, beyond the child's memory limit: working storage that cannot
      % be obtained, which must be the plug-in's own error.
      Kb = 1000; Tb = 1000;
      big = with(1, zeros(1, Tb), iZ, zeros(Kb, Tb), iA, 1, iH, ones(Tb + 1, 1), iH + 1, zeros(Kb, 1), ...
                 iH + 2, eye(Kb), iT, int32(Tb), in, int32(1), ip, int32(Kb - 1));
      if strcmp(plugin, 'vexlo')
        big = replaced(big, 3, eye(Kb), 4, ones(Tb + 1, Kb));
      else
        big = replaced(big, 3, eye(Kb));
      end
      t(end + 1, :) = {'outputs of 8 GB each (beyond the memory limit)', big, 'error'};
      if strcmp(plugin, 'vexlo')
        t(end + 1, :) = {'B singular (zero row)', with(3, [zeros(1, 6); ones(5, 6)]), 'error'};
        t(end + 1, :) = {'B nearly singular', with(3, eye(6) + 1e15 * triu(ones(6), 1)), 'any'};
        t(end + 1, :) = {'B and V NaN', with(3, NaN(6), 4, NaN(4, 6)), 'any'};
      end
    case 'quorvel'
      Ptt = valid{2}; Ptt1 = valid{3};
      P = Ptt; P(:, :, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) all NaN', with(2, P), 'error'};
      P = Ptt; P(1, 2, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) NaN above the diagonal', with(2, P), 'error'};
      P = Ptt; P(2, 1, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) NaN below the diagonal (unread)', with(2, P), 'any'};
      P = Ptt; P(1, 1, end) = -Inf; t(end + 1, :) = {'Ptt(:,:,T) -Inf on the diagonal', with(2, P), 'error'};
      P = Ptt; P(1, 1, end) = Inf; t(end + 1, :) = {'Ptt(:,:,T) +Inf on the diagonal', with(2, P), 'any'};
      P = Ptt; P(1, 2, end) = Inf; t(end + 1, :) = {'Ptt(:,:,T) +Inf above the diagonal', with(2, P), 'any'};
      P = Ptt; P(:, :, end) = -eye(6); t(end + 1, :) = {'Ptt(:,:,T) = -I (jitter)', with(2, P), 'result'};
      P = Ptt; P(:, :, end) = 0; t(end + 1, :) = {'Ptt(:,:,T) = 0 (jitter)', with(2, P), 'result'};
      P = Ptt; P(:, :, end) = 1e308; t(end + 1, :) = {'Ptt(:,:,T) all 1e308', with(2, P), 'any'};
      P = Ptt; P(:, :, end) = -1e308 * eye(6); t(end + 1, :) = {'Ptt(:,:,T) = -1e308 I', with(2, P), 'any'};
      P = Ptt1; P(:, :, 2) = 0; t(end + 1, :) = {'Ptt1(:,:,2) singular', with(3, P), 'error'};
      P = Ptt1; P(:, :, 3) = ones(6); t(end + 1, :) = {'Ptt1(:,:,3) rank one', with(3, P), 'error'};
      P = Ptt1; P(:, :, 1) = 0; t(end + 1, :) = {'Ptt1(:,:,1) singular (unread)', with(3, P), 'result'};
      P = Ptt1; P(:, :, 2) = 1e-300 * eye(6); t(end + 1, :) = {'Ptt1(:,:,2) tiny', with(3, P), 'any'};
      P = Ptt1; P(:, :, 2) = eye(6) + 1e16 * triu(ones(6), 1); t(end + 1, :) = {'Ptt1(:,:,2) nearly singular', with(3, P), 'any'};
      P = Ptt1; P(:, :, 2) = 0.5 * Ptt(:, :, 1); t(end + 1, :) = {'Ptt1(:,:,2) = Ptt/2 (negative definite V)', with(3, P), 'result'};
      t(end + 1, :) = {'n = p = intmax (K overflows)', with(5, intmax('int32'), 6, intmax('int32')), 'error'};
      t(end + 1, :) = {'n = 46340, p = 1 (K*K*T overflows)', with(5, int32(46340), 6, int32(1)), 'error'};
      t(end + 1, :) = {'n = 46341, p = 0 (K*K beyond int32)', with(5, int32(46341), 6, int32(0)), 'error'};
      t(end + 1, :) = {'T = intmax', with(4, intmax('int32')), 'error'};
      t(end + 1, :) = {'T = 1', with(4, int32(1)), 'result'};
      t(end + 1, :) = {'n = 0', with(5, int32(0)), 'error'};
      t(end + 1, :) = {'no seed, T = 1', with(4, int32(1))(1:6), 'result'};
    case 'plindor'
      t(end + 1, :) = {'1e308 off the diagonal', {[1 1e308; 1e308 1]}, 'any'};
      t(end + 1, :) = {'Inf off the diagonal', {[1 Inf; Inf 1]}, 'any'};
      t(end + 1, :) = {'NaN on the diagonal', {[NaN 0; 0 1]}, 'error'};
      t(end + 1, :) = {'-Inf on the diagonal', {[1 0; 0 -Inf]}, 'error'};
      t(end + 1, :) = {'+Inf on the diagonal', {[Inf 0; 0 1]}, 'any'};
      t(end + 1, :) = {'-1e308 on the diagonal', {-1e308 * eye(2)}, 'any'};
      t(end + 1, :) = {'subnormal diagonal', {5e-324 * eye(3)}, 'any'};
      t(end + 1, :) = {'23171 x 1 (m*m beyond int32)', {zeros(23171, 1)}, 'error'};
      t(end + 1, :) = {'1 x 1e6 row', {zeros(1, 1e6)}, 'any'};
  end
end

function args = replaced(args, varargin)
  % args with args{i} = v for every pair i, v.
  for k = 1:2:numel(varargin)
    args{varargin{k}} = varargin{k + 1};
  end
end
