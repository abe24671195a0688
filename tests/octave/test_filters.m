function test_filters()
  % vexlo and tramid as Octave sees them: shapes and classes of the outputs,
  % only the requested outputs, the flat reading of the inputs, the refusal
  % of bad inputs by identifier with the session going on, singular and
  % ill-conditioned matrices. Where the two filters behave alike the same
  % table runs for both.
  warning('off', 'backtrace');
  plugins = {'vexlo', 'tramid'};
  for k = 1:numel(plugins)
    plugin = plugins{k};
    check_outputs(plugin);
    check_flat_reading(plugin);
    check_bad_inputs(plugin);
    check_singular(plugin);
    check_ill_conditioned(plugin);
  end
  check_vexlo_with_fixed_innovation_is_tramid();
end

% ---------------------------------------------------------------------------
% Models and calls

function m = model(T, n, p, seed)
  % A well-posed model: A and B diagonally dominant and not symmetric,
  % positive variances, P0 and Q symmetric positive definite, NaN in row 1
  % of V and H (never read).
  randn('state', seed);
  K = n * (n * p + 1);
  m.T = T; m.n = n; m.p = p; m.K = K;
  m.Y = 2 * randn(n, T);
  m.Z = randn(K, n, T);
  m.A = eye(n) .* (1 + 0.1 * (0:n-1)) + 0.3 * randn(n);
  m.B = eye(K) .* (1 + 0.1 * (0:K-1)) + 0.3 * randn(K);
  L = randn(K);
  m.P0 = 0.5 * (L * L' + K * eye(K));
  L = randn(K);
  m.Q = 0.01 * (L * L' + K * eye(K));
  m.b0 = randn(K, 1);
  m.V = 0.05 * exp(randn(T + 1, K));
  m.H = 0.5 * exp(randn(T + 1, n));
  m.V(1, :) = NaN;
  m.H(1, :) = NaN;
end

function names = input_names(plugin)
  if strcmp(plugin, 'vexlo')
    names = {'Y', 'Z', 'B', 'V', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p'};
  else
    names = {'Y', 'Z', 'Q', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p'};
  end
end

function args = call_args(plugin, m)
  % The inputs of one call, in the plug-in's order, dimensions as int32.
  names = input_names(plugin);
  args = cell(1, numel(names));
  for k = 1:numel(names)
    v = m.(names{k});
    if any(strcmp(names{k}, {'T', 'n', 'p'}))
      v = int32(v);
    end
    args{k} = v;
  end
end

function args = set_arg(args, plugin, name, value)
  args{strcmp(input_names(plugin), name)} = value;
end

function v = get_arg(args, plugin, name)
  v = args{strcmp(input_names(plugin), name)};
end

function args = shorten(args, plugin, name)
  v = get_arg(args, plugin, name);
  args = set_arg(args, plugin, name, v(1:end-1));
end

function tf = applies(row_plugins, plugin)
  tf = strcmp(row_plugins, 'both') || strcmp(row_plugins, plugin);
end

function out = run4(plugin, args)
  out = cell(1, 4);
  [out{:}] = feval(plugin, args{:});
end

function assert_same_bits(a, b, what)
  for k = 1:numel(a)
    if !bits_equal(a{k}, b{k})
      error('test_filters:bits', '%s: output %d differs', what, k);
    end
  end
end

function r = reference(plugin, m)
  % The recursion in Octave's own matrix arithmetic, for comparison within
  % rounding: it shows that every input lands where it belongs and every
  % output element is written.
  K = m.K; T = m.T;
  Ainv = inv(m.A);
  if strcmp(plugin, 'vexlo')
    Binv = inv(m.B);
  end
  r = {zeros(K, T), zeros(K, K, T), zeros(K, K, T), zeros(T, 1)};
  b = m.b0(:); P = m.P0;
  for t = 1:T
    Zt = m.Z(:, :, t);
    R = Ainv * diag(m.H(t + 1, :)) * Ainv';
    if strcmp(plugin, 'vexlo')
      Q = Binv * diag(m.V(t + 1, :)) * Binv';
    else
      Q = m.Q;
    end
    Pp = P + Q;
    F = Zt' * Pp * Zt + R;
    G = Pp * Zt / F;
    P = Pp - G * (Zt' * Pp);
    b = b + G * (m.Y(:, t) - Zt' * b);
    r{1}(:, t) = b; r{2}(:, :, t) = P; r{3}(:, :, t) = Pp; r{4}(t) = rcond(F);
  end
end

% ---------------------------------------------------------------------------
% Outputs

function check_outputs(plugin)
  % Shapes (T = 1 included: the 3-D outputs then show as K x K), classes,
  % agreement with the reference, each count of requested outputs, inputs
  % left alone, and no memory of earlier calls.
  shapes = [3 2 1; 1 2 1; 2 1 0; 4 3 0; 2 1 2];   % T n p
  for s = 1:rows(shapes)
    T = shapes(s, 1); n = shapes(s, 2); p = shapes(s, 3);
    what = sprintf('%s T=%d n=%d p=%d', plugin, T, n, p);
    m = model(T, n, p, s);
    K = n * (n * p + 1);
    args = call_args(plugin, m);
    out = run4(plugin, args);
    want_size = {[K T], [K K T], [K K T], [T 1]};
    for k = 1:4
      sz = size(out{k});
      sz(end+1:3) = 1;
      want = want_size{k};
      want(end+1:3) = 1;
      if !isequal(sz, want)
        error('test_filters:shape', '%s: output %d is %s, expected %s', what, k, mat2str(sz), mat2str(want));
      end
      if !strcmp(class(out{k}), 'double') || !isreal(out{k}) || issparse(out{k})
        error('test_filters:class', '%s: output %d is not a real full double', what, k);
      end
    end
    r = reference(plugin, m);
    for k = 1:4
      scale = max(abs(r{k}(:)));
      if !(max(abs(out{k}(:) - r{k}(:))) <= 1e-9 * scale)
        error('test_filters:value', '%s: output %d differs from the reference', what, k);
      end
    end
    % p = 0 means K = n.
    if p == 0 && K != n
      error('test_filters:K', '%s: K should be n', what);
    end
    % Only the requested outputs, each equal to its part of the full call.
    for nout = 1:3
      part = cell(1, nout);
      [part{:}] = feval(plugin, args{:});
      assert_same_bits(part, out(1:nout), sprintf('%s, %d outputs', what, nout));
    end
    feval(plugin, args{:});
    assert_same_bits({ans}, out(1), sprintf('%s, into ans', what));
    % The inputs are only read. A copy in Octave shares its data until one
    % side is written through the interpreter, so compare with the inputs
    % built afresh.
    before = call_args(plugin, model(T, n, p, s));
    for k = 1:numel(args)
      if !isequal(class(args{k}), class(before{k})) || !isequal(size(args{k}), size(before{k})) ...
         || (isa(args{k}, 'double') && !bits_equal(args{k}, before{k})) || !isequaln(args{k}, before{k})
        error('test_filters:input', '%s: input %d changed', what, k);
      end
    end
  end
  % A call between two equal calls changes nothing.
  big = call_args(plugin, model(4, 3, 1, 20));
  first = run4(plugin, big);
  run4(plugin, call_args(plugin, model(1, 1, 0, 21)));
  assert_same_bits(run4(plugin, big), first, [plugin ' after another call']);
end

% ---------------------------------------------------------------------------
% Flat reading: only element count and column-major order matter.

function check_flat_reading(plugin)
  % Row 1 of V and H finite here, so that re-laid elements stay usable.
  m = model(3, 2, 1, 30);
  m.V(1, :) = 0.07;
  m.H(1, :) = 0.3;
  K = m.K; T = m.T; n = m.n;
  args = call_args(plugin, m);
  base = run4(plugin, args);
  % Each row: what, the plug-ins it applies to, the changed inputs, and
  % whether the result must keep the bits of the base call.
  H_transposed = m.H';
  cases = {
    'b0 as a row',                    'both',   {'b0', m.b0'},                                   true
    'Y as one row',                   'both',   {'Y', m.Y(:)'},                                  true
    'Z as K x (n*T)',                 'both',   {'Z', reshape(m.Z, K, n * T)},                   true
    'P0 as a column',                 'both',   {'P0', m.P0(:)},                                 true
    'H reshaped to n x (T+1)',        'both',   {'H', reshape(m.H, n, T + 1)},                   true
    'V reshaped to K x (T+1)',        'vexlo',  {'V', reshape(m.V, K, T + 1)},                   true
    'B as a row',                     'vexlo',  {'B', m.B(:)'},                                  true
    'Q as a column',                  'tramid', {'Q', m.Q(:)},                                   true
    'extra elements everywhere',      'both',   {'Y', [m.Y(:); 7], 'Z', [m.Z(:); NaN], 'A', [m.A(:); 0], 'H', [m.H(:); Inf], 'b0', [m.b0; 1e300], 'P0', [m.P0(:); -1]}, true
    'extra elements in B and V',      'vexlo',  {'B', [m.B(:); 0], 'V', [m.V(:); NaN; NaN]},     true
    'extra elements in Q',            'tramid', {'Q', [m.Q(:); NaN]},                            true
    'dimensions as doubles',          'both',   {'T', double(T), 'n', double(n), 'p', double(m.p)}, true
    'H transposed: read flat, lands elsewhere', 'both', {'H', H_transposed},                    false
  };
  for c = 1:rows(cases)
    if !applies(cases{c, 2}, plugin)
      continue;
    end
    what = [plugin ': ' cases{c, 1}];
    changes = cases{c, 3};
    changed = args;
    for k = 1:2:numel(changes)
      changed = set_arg(changed, plugin, changes{k}, changes{k + 1});
    end
    out = run4(plugin, changed);
    if cases{c, 4}
      assert_same_bits(out, base, what);
    elseif all(cellfun(@(a, b) bits_equal(a, b), out(1:3), base(1:3)))
      error('test_filters:flat', '%s: expected other results', what);
    end
  end
  % A transposed H (n x (T+1)) or V (K x (T+1)) is taken as the (T+1)-row
  % array its elements make in column-major order, without complaint: the
  % same bits as that array given in its proper shape.
  relaid = set_arg(args, plugin, 'H', reshape(H_transposed, T + 1, n));
  assert_same_bits(run4(plugin, set_arg(args, plugin, 'H', H_transposed)), run4(plugin, relaid), ...
                   [plugin ': H transposed equals H re-laid']);
  if strcmp(plugin, 'vexlo')
    Vt = m.V';
    transposed = run4(plugin, set_arg(args, plugin, 'V', Vt));
    assert_same_bits(transposed, run4(plugin, set_arg(args, plugin, 'V', reshape(Vt, T + 1, K))), ...
                     'vexlo: V transposed equals V re-laid');
    if bits_equal(transposed{1}, base{1})
      error('test_filters:flat', 'vexlo: V transposed should change the result');
    end
  end
end

% ---------------------------------------------------------------------------
% Bad inputs: refused by identifier, no output, the session goes on.

function err = refuse(plugin, bad, nout, mnemonic, what, good)
  % Calls plugin(bad{:}) for nout outputs, which must fail with
  % <plugin>:<mnemonic> and assign nothing; then the good call must work.
  id = [plugin ':' mnemonic];
  untouched = 'untouched';
  out = repmat({untouched}, 1, nout);
  err = [];
  try
    [out{:}] = feval(plugin, bad{:});
  catch err
  end
  if isempty(err)
    error('test_filters:noError', '%s: expected %s, got none', what, id);
  end
  if !strcmp(err.identifier, id)
    error('test_filters:wrongId', '%s: expected %s, got %s (%s)', what, id, err.identifier, err.message);
  end
  if !all(strcmp(out, untouched))
    error('test_filters:output', '%s: an output was assigned after the error', what);
  end
  good_out = run4(plugin, good);
  if !all(isfinite(good_out{1}(:)))
    error('test_filters:after', '%s: the next call failed', what);
  end
end

function check_bad_inputs(plugin)
  m = model(3, 2, 1, 40);
  args = call_args(plugin, m);
  nin = numel(args);
  cases = {
    % what                          plug-ins  change                                                     outputs  mnemonic
    'one input too few',            'both',   @(a) a(1:end-1),                                            3, 'inputCount'
    'one input too many',           'both',   @(a) [a, {1}],                                              3, 'inputCount'
    'no inputs',                    'both',   @(a) {},                                                    1, 'inputCount'
    'six outputs',                  'both',   @(a) a,                                                     6, 'outputCount'
    'T zero',                       'both',   @(a) set_arg(a, plugin, 'T', int32(0)),                     3, 'badDimension'
    'T negative',                   'both',   @(a) set_arg(a, plugin, 'T', int32(-1)),                    3, 'badDimension'
    'n zero',                       'both',   @(a) set_arg(a, plugin, 'n', int32(0)),                     3, 'badDimension'
    'p negative',                   'both',   @(a) set_arg(a, plugin, 'p', int32(-1)),                    3, 'badDimension'
    'T not an integer',             'both',   @(a) set_arg(a, plugin, 'T', 2.5),                          3, 'badDimension'
    'T beyond int32 as a double',   'both',   @(a) set_arg(a, plugin, 'T', 2^31),                         3, 'badDimension'
    'T NaN',                        'both',   @(a) set_arg(a, plugin, 'T', NaN),                          3, 'badDimension'
    'T a vector',                   'both',   @(a) set_arg(a, plugin, 'T', int32([3 3])),                 3, 'badDimension'
    'T empty',                      'both',   @(a) set_arg(a, plugin, 'T', int32([])),                    3, 'badDimension'
    'n single',                     'both',   @(a) set_arg(a, plugin, 'n', single(2)),                    3, 'badDimension'
    'n int64',                      'both',   @(a) set_arg(a, plugin, 'n', int64(2)),                     3, 'badDimension'
    'p complex',                    'both',   @(a) set_arg(a, plugin, 'p', complex(1, 0)),                   3, 'badDimension'
    'p a char',                     'both',   @(a) set_arg(a, plugin, 'p', '1'),                          3, 'badDimension'
    'T a cell',                     'both',   @(a) set_arg(a, plugin, 'T', {int32(3)}),                   3, 'badDimension'
    'Y single',                     'both',   @(a) set_arg(a, plugin, 'Y', single(m.Y)),                  3, 'notRealDouble'
    'Z complex',                    'both',   @(a) set_arg(a, plugin, 'Z', complex(m.Z)),                 3, 'notRealDouble'
    'A sparse',                     'both',   @(a) set_arg(a, plugin, 'A', sparse(m.A)),                  3, 'notRealDouble'
    'H int32',                      'both',   @(a) set_arg(a, plugin, 'H', int32(m.H)),                   3, 'notRealDouble'
    'b0 a cell',                    'both',   @(a) set_arg(a, plugin, 'b0', num2cell(m.b0)),              3, 'notRealDouble'
    'P0 logical',                   'both',   @(a) set_arg(a, plugin, 'P0', m.P0 > 0),                    3, 'notRealDouble'
    'P0 a struct',                  'both',   @(a) set_arg(a, plugin, 'P0', struct('x', 1)),              3, 'notRealDouble'
    'B a char',                     'vexlo',  @(a) set_arg(a, plugin, 'B', repmat('x', 6, 6)),            3, 'notRealDouble'
    'V complex',                    'vexlo',  @(a) set_arg(a, plugin, 'V', complex(m.V)),                 3, 'notRealDouble'
    'Q a function handle',          'tramid', @(a) set_arg(a, plugin, 'Q', @sin),                         3, 'notRealDouble'
    'K beyond 32 bits',             'both',   @(a) set_arg(a, plugin, 'n', int32(50000)),                 3, 'sizeOverflow'
    'K*K*T bytes beyond memory',    'both',   @(a) set_arg(set_arg(set_arg(a, plugin, 'n', int32(46340)), plugin, 'p', int32(0)), plugin, 'T', int32(2^31 - 1)), 3, 'sizeOverflow'
  };
  % Every double input one element short.
  names = input_names(plugin);
  for k = 1:nin - 3
    cases(end + 1, :) = {[names{k} ' one element short'], 'both', @(a) shorten(a, plugin, names{k}), 3, 'tooFewElements'};
  end
  for c = 1:rows(cases)
    if !applies(cases{c, 2}, plugin)
      continue;
    end
    refuse(plugin, cases{c, 3}(args), cases{c, 4}, cases{c, 5}, [plugin ': ' cases{c, 1}], args);
  end
  % expect_error agrees for the zero-input call in statement form.
  expect_error([plugin ':inputCount'], @() feval(plugin));
end

% ---------------------------------------------------------------------------
% Singular matrices stop the call with the system's message, then the
% matrix it concerns.

function check_singular(plugin)
  text = ['The input matrix is singular.  Some of the diagonal elements of the upper ' ...
          'triangular matrix U of the LU factorization are close to zero.'];
  m = model(3, 2, 1, 50);
  cases = {
    'B zero',                   'vexlo',  @(m) setfield(m, 'B', zeros(m.K)),                                                  ' (B)'
    'B with dependent rows',    'vexlo',  @(m) setfield(m, 'B', [m.B(1:end-1, :); 2 * m.B(1, :)]),                            ' (B)'
    'A zero',                   'both',   @(m) setfield(m, 'A', zeros(m.n)),                                                  ' (A)'
    'A with dependent columns', 'both',   @(m) setfield(m, 'A', [m.A(:, 1), -3 * m.A(:, 1)]),                                 ' (A)'
    'F of period 2 zero',       'both',   @(m) setfield(setfield(m, 'Z', cat(3, m.Z(:, :, 1), zeros(m.K, m.n), m.Z(:, :, 3))), 'H', [m.H(1:2, :); 0 0; m.H(4, :)]), ' (F of period 2)'
  };
  for c = 1:rows(cases)
    if !applies(cases{c, 2}, plugin)
      continue;
    end
    what = [plugin ': ' cases{c, 1}];
    err = refuse(plugin, call_args(plugin, cases{c, 3}(m)), 3, 'singularMatrix', what, call_args(plugin, m));
    % Octave puts the plug-in's name before a MEX error's text.
    full = [text cases{c, 4}];
    if !any(strcmp(err.message, {full, [plugin ': ' full]}))
      error('test_filters:singular', '%s: message %s', what, err.message);
    end
  end
end

% ---------------------------------------------------------------------------
% A nearly singular matrix warns once per inversion and the call returns.

function check_ill_conditioned(plugin)
  id = [plugin ':illConditioned'];
  m = model(3, 2, 1, 60);
  m.A = eye(2);
  % With Z_t = 0 and A = I, F of period t is diag(H(t+1, :)) exactly.
  near = @(m, t, h) setfield(setfield(m, 'Z', subsasgn(m.Z, substruct('()', {':', ':', t}), zeros(m.K, m.n))), ...
                             'H', subsasgn(m.H, substruct('()', {t + 1, ':'}), h));
  cases = {
    % what                     plug-ins  model                                     warnings  rcondF
    'F of period 2',           'both',   near(m, 2, [1 1e-20]),                    1,        [NaN 1e-20 NaN]
    'F of periods 1 and 3',    'both',   near(near(m, 1, [1e-18 1]), 3, [1 1e-17]), 2,        [1e-18 NaN 1e-17]
    'F at exactly 2^-52',      'both',   near(m, 2, [1 2^-52]),                    1,        [NaN 2^-52 NaN]
    'F at 2^-51: no warning',  'both',   near(m, 2, [1 2^-51]),                    0,        [NaN 2^-51 NaN]
    'A nearly singular',       'both',   setfield(m, 'A', diag([1e20 1])),         1,        [NaN NaN NaN]
    'B nearly singular',       'vexlo',  setfield(m, 'B', diag([ones(1, 5) 1e20])), 1,      [NaN NaN NaN]
  };
  for c = 1:rows(cases)
    if !applies(cases{c, 2}, plugin)
      continue;
    end
    what = [plugin ': ' cases{c, 1}];
    args = call_args(plugin, cases{c, 3});
    lastwarn('', '');
    out = cell(1, 4);
    printed = evalc('[out{:}] = feval(plugin, args{:});');
    count = numel(strfind(printed, 'The matrix is too ill-conditioned.'));
    if count != cases{c, 4}
      error('test_filters:warnings', '%s: %d warnings, expected %d:\n%s', what, count, cases{c, 4}, printed);
    end
    [msg, lastid] = lastwarn();
    if cases{c, 4} > 0 && !strcmp(lastid, id)
      error('test_filters:warnId', '%s: last warning id %s', what, lastid);
    end
    if cases{c, 4} == 0 && !isempty(lastid)
      error('test_filters:warnId', '%s: unexpected warning %s', what, lastid);
    end
    % The call returned every output, and the estimates are those expected.
    want = cases{c, 5};
    known = !isnan(want);
    if !isequal(size(out{1}), [m.K m.T]) || any(!isfinite(out{1}(:))) ...
       || any(abs(out{4}(known)' - want(known)) > 1e-15 * want(known))
      error('test_filters:illResult', '%s: outputs not as expected', what);
    end
  end
  % A warning met before a later inversion stops the call is still raised,
  % before the error.
  stops = {
    % what                                          plug-ins  model
    'B nearly singular, then A singular',           'vexlo',  setfield(setfield(m, 'B', diag([ones(1, 5) 1e20])), 'A', zeros(2))
    'A nearly singular, then F of period 2 zero',   'both',   setfield(near(m, 2, [0 0]), 'A', diag([1e20 1]))
    'F of period 1 nearly singular, then F_2 zero', 'both',   near(near(m, 1, [1 1e-20]), 2, [0 0])
  };
  for c = 1:rows(stops)
    if !applies(stops{c, 2}, plugin)
      continue;
    end
    what = [plugin ': ' stops{c, 1}];
    args = call_args(plugin, stops{c, 3});
    err = [];
    lastwarn('', '');
    try
      evalc('feval(plugin, args{:});');
    catch err
    end
    if isempty(err) || !strcmp(err.identifier, [plugin ':singularMatrix'])
      error('test_filters:stop', '%s: expected %s:singularMatrix', what, plugin);
    end
    % evalc loses what it captured when the call errors; ask lastwarn.
    [msg, lastid] = lastwarn();
    % Each row meets one estimate of 1e-20 before the stop, and nothing
    % after it may warn: the last warning is that one.
    if !strcmp(lastid, id) || isempty(strfind(msg, 'too ill-conditioned')) || isempty(strfind(msg, 'RCOND = 1.000000e-20.'))
      error('test_filters:warnBeforeStop', '%s: the warning met before the stop was not raised (last: %s)', what, msg);
    end
  end
  % The text carries the estimate in %e form.
  args = call_args(plugin, near(m, 2, [1 1.2345678e-17]));
  printed = evalc('feval(plugin, args{:});');
  expected = ['The matrix is too ill-conditioned. An estimate of the reciprocal of its L1 condition ' ...
              'number is RCOND = 1.234568e-17.  The inverse might not be accurate.'];
  if isempty(strfind(printed, expected))
    error('test_filters:warnText', '%s: warning text:\n%s', plugin, printed);
  end
  % Turned into an error, the warning stops the call by its identifier and
  % the session goes on.
  state = warning('query', id);
  warning('error', id);
  try
    expect_error(id, @() feval(plugin, args{:}));
  catch err
    warning(state.state, id);
    rethrow(err);
  end
  warning(state.state, id);
  good = call_args(plugin, m);
  if !isequal(size(feval(plugin, good{:})), [m.K m.T])
    error('test_filters:after', '%s: the call after the warning-as-error failed', plugin);
  end
end

% ---------------------------------------------------------------------------
% With B = I and the same variances every period, Q_t = diag(v) exactly, so
% vexlo gives the bits of tramid with Q = diag(v).

function check_vexlo_with_fixed_innovation_is_tramid()
  m = model(4, 2, 1, 70);
  v = 0.05 * (1:m.K);
  m.B = eye(m.K);
  m.V = [NaN(1, m.K); repmat(v, m.T, 1)];
  m.Q = diag(v);
  assert_same_bits(run4('vexlo', call_args('vexlo', m)), run4('tramid', call_args('tramid', m)), ...
                   'vexlo with B = I against tramid with Q = diag(v)');
end
