function cases = sweep_cases(plugin)
  % The bad-input table of one plug-in: every row is one call, run in a
  % child octave-cli by sweep_child. Fields:
  %   label   what the call does wrong (or right)
  %   args    the cell of inputs
  %   nout    outputs requested (0: the result goes to ans)
  %   expect  'error' when the call must be refused, 'any' when a result and
  %           an error are both acceptable, 'result' when it must succeed
  % The table is built from the plug-in's table of calls (plugin_calls.m):
  % one valid call and a kind per input slot, so that every input position
  % meets every mutation of its kind, and its calls that change several
  % inputs at once.
  c = plugin_calls(plugin);
  valid = c.valid; kinds = c.kinds; names = c.names; nout = c.nout;
  t = cell(0, 4);

  % The valid call itself, with every count of outputs.
  for k = 0:6
    t(end + 1, :) = {sprintf('valid inputs, %d outputs', k), valid, k, ifelse(k <= c.max_outputs, 'result', 'error')};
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
  m = c.cases;
  t = [t; m(:, 1), m(:, 2), repmat({nout}, rows(m), 1), m(:, 3)];

  cases = cell2struct(t, {'label', 'args', 'nout', 'expect'}, 2);
end

function t = mutations(kind, x)
  % The mutations of one input slot of the given kind, applied to its valid
  % value x. Each has a label, the value passed and the expected outcome.
  t = cell(0, 3);

  if strcmp(kind, 'struct')
    t = struct_mutations(x);
    return;
  end

  % Classes other than double, each holding the same numbers where the
  % class can. Only dimension and seed slots take integers.
  int_classes = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  takes_int = @(c) any(strcmp(kind, {'dim', 'dim0', 'count'})) && strcmp(c, 'int32') || strcmp(kind, 'seed');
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
    case 'count'
      % A count of at least 1 that only sizes the outputs (a horizon, a
      % number of paths): a large one is a large but valid call, or a
      % storage stop.
      t(end + 1, :) = {'zero', int32(0), 'error'};
      t(end + 1, :) = {'minus one', int32(-1), 'error'};
      t(end + 1, :) = {'intmin', intmin('int32'), 'error'};
      t(end + 1, :) = {'46341', int32(46341), 'any'};
      t(end + 1, :) = {'double integer', double(x), 'any'};
      t(end + 1, :) = {'double non-integer', double(x) + 0.5, 'error'};
      t(end + 1, :) = {'double beyond int32', 2^31, 'error'};
      t(end + 1, :) = {'double -0', -0, 'error'};
      t(end + 1, :) = {'double NaN', NaN, 'error'};
      t(end + 1, :) = {'double Inf', Inf, 'error'};
      t(end + 1, :) = {'int32 pair', [x, x], 'error'};
      t(end + 1, :) = {'complex int32', complex(x, int32(0)), 'error'};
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

function t = struct_mutations(x)
  % A struct of named fields (a prior, the settings): other classes, other
  % sizes, and each field taken away or given values of other kinds. Whether
  % a field is optional is the plug-in's rule, so those rows may go either
  % way; none may crash or hang.
  t = {
    'double', 1, 'error'
    'empty double', [], 'any'
    'cell', {x}, 'error'
    'struct array 1 x 2', [x, x], 'error'
    'empty struct array', struct([]), 'error'
    'char', 'x', 'error'
    'function handle', @sin, 'error'
  };
  values = {[], 'x', NaN, -1, {}, {1}, int32(2), ones(3), true};
  for f = fieldnames(x)'
    t(end + 1, :) = {['without ' f{1}], rmfield(x, f{1}), 'any'};
    for k = 1:numel(values)
      t(end + 1, :) = {sprintf('%s as value %d', f{1}, k), setfield(x, f{1}, values{k}), 'any'};
    end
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
