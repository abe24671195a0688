function test_tvpforecast()
  % tvpforecast through the host: what it says of its outputs (the first
  % step's mean from the lags, the layout of the slices, a held model's
  % constant log-volatilities, the same bits for a seed; the drifting A_t
  % model: its A per step, S = 0 giving model 1's bits; drifting
  % coefficient variances: one B for all draws or one per draw, the same
  % bits) and the identifiers of the calls it refuses.
  check_outputs();
  check_drifting_relations();
  check_coefficient_variances();
  check_refused_calls();
end

function args = valid_call()
  % n = 2, p = 1 (K = 6), N = 2 draws, h = 3, M = 2 paths, stochastic
  % volatility, drifting.
  n = 2; p = 1; K = 6; N = 2;
  B = [0.1 0.2; 0.5 0.1; 0 0.4];
  beta = [B(:), 2 * B(:)];
  Q = repmat(1e-3 * eye(K), [1, 1, N]);
  A = repmat([1 0; 0.3 1], [1, 1, N]);
  args = {beta, Q, A, [0.1 0.2; -0.1 0], 0.01 * ones(n, N), [0.5; -0.2], n, p, N, 3, 2, 1, 0, 7};
end

function check_outputs()
  args = valid_call();
  [Y, m, lh] = tvpforecast(args{:});
  assert(isequal(size(Y), [2 3 4]) && isequal(size(m), size(Y)) && isequal(size(lh), size(Y)), 'sizes');
  % Held: the first step's mean is B'*x_(T+1), the same for every path of
  % a draw; the log-volatilities stay at log h_T.
  held = args;
  held{13} = 1;
  [Y, m, lh] = tvpforecast(held{:});
  x = [1; 0.5; -0.2];
  for j = 1:2
    B = reshape(args{1}(:, j), 3, 2);
    for path = 1:2
      slice = j + 2 * (path - 1);                % slice j + N*(m-1)
      assert(max(abs(m(:, 1, slice) - B' * x)) < 1e-15, 'the first mean of draw %d', j);
      assert(isequal(lh(:, :, slice), repmat(args{4}(:, j), 1, 3)), 'held logh of draw %d', j);
    end
  end
  assert(bits_equal(tvpforecast(args{:}), tvpforecast(args{:})), 'the same seed, other bits');
  other = args;
  other{14} = 8;
  assert(!isequal(tvpforecast(args{:}), tvpforecast(other{:})), 'another seed, the same draws');
  % Homoskedastic: logh is zeros; logh and W may be empty.
  homo = changed(args, 3, repmat(eye(2), [1, 1, 2]), 4, [], 5, [], 12, 0);
  [~, ~, lh] = tvpforecast(homo{:});
  assert(isequal(lh, zeros(2, 3, 4)), 'homoskedastic logh');
end

function check_drifting_relations()
  % Model 2 (drifting A_t): S holds A_T, the 15th input SA the blocks S_i
  % (n = 2: one 1 x 1 block per draw).
  args = valid_call();
  drifting = [changed(args, 12, 2), {[0.02 0.03]}];
  [Y, m, lh, A] = tvpforecast(drifting{:});
  assert(isequal(size(A), [2 2 3 4]), 'the size of A');
  [Y1, m1, lh1, A1] = tvpforecast(args{:});
  assert(bits_equal(lh, lh1), 'the log-volatilities are not model 1''s');
  assert(~isequal(Y, Y1), 'A did not drift');
  % A is unit lower triangular at every step; A(2, 1) moves from A_T's 0.3.
  assert(isequal(A(1, :, :, :), repmat([1 0], [1 1 3 4])) && isequal(A(2, 2, :, :), ones(1, 1, 3, 4)), 'A''s fixed part');
  assert(all(A(2, 1, :, :)(:) != 0.3), 'A(2, 1) did not move');
  assert(isequal(A1, repmat(args{3}(:, :, 1), [1 1 3 4])), 'model 1''s A is not A_T');
  % S = 0: model 1's bits, drifting and held (held, SA may be left out).
  zero = drifting;
  zero{15} = [0 0];
  [Y0, m0, lh0] = tvpforecast(zero{:});
  assert(bits_equal(Y0, Y1) && bits_equal(m0, m1) && bits_equal(lh0, lh1), 'S = 0 is not model 1');
  held = changed(args, 12, 2, 13, 1);
  held1 = changed(args, 13, 1);
  assert(bits_equal(tvpforecast(held{:}), tvpforecast(held1{:})), 'held model 2 is not held model 1');
end

function tail = coefficient_inputs(N)
  % SA (empty), then B, logv and Wv of drifting coefficient variances for
  % valid_call's K = 6: one B (K x K) for every draw.
  K = 6;
  B = eye(K) + tril(0.2 * cos((1:K)' * (1:K)), -1);
  tail = {[], B, repmat(log(1e-3) + 0.1 * (1:K)', 1, N), 0.05 * ones(K, N)};
end

function check_coefficient_variances()
  % B, logv and Wv (16th to 18th inputs) make the coefficients' variances
  % drift: log h stays model 1's, the paths do not; one B for every draw
  % gives the bits of that B given per draw; held, the paths are held model
  % 1's.
  args = valid_call();
  tail = coefficient_inputs(2);
  varying = [args, tail];
  [Y, m, lh] = tvpforecast(varying{:});
  [Y1, m1, lh1] = tvpforecast(args{:});
  assert(bits_equal(lh, lh1), 'the log-volatilities are not model 1''s');
  assert(~isequal(Y, Y1), 'the coefficients'' variances did not drift');
  per_draw = varying;
  per_draw{16} = repmat(tail{2}, [1 1 2]);
  assert(bits_equal(tvpforecast(per_draw{:}), Y), 'one B for all draws is not that B per draw');
  no_Q = changed(varying, 2, []);
  assert(bits_equal(tvpforecast(no_Q{:}), Y), 'Q was read');
  held = changed(varying, 13, 1);
  held1 = changed(args, 13, 1);
  assert(bits_equal(tvpforecast(held{:}), tvpforecast(held1{:})), 'held, not held model 1');
end

function check_refused_calls()
  v = valid_call();
  cases = {
    % label                        identifier                       arguments
    'twelve inputs',               'tvpforecast:inputCount',        v(1:12)
    'five outputs',                'tvpforecast:outputCount',       {}
    'n = 0',                       'tvpforecast:badDimension',      changed(v, 7, 0)
    'h = 1.5',                     'tvpforecast:badDimension',      changed(v, 10, 1.5)
    'M = 0',                       'tvpforecast:badDimension',      changed(v, 11, 0)
    'model 3',                     'tvpforecast:badOption',         changed(v, 12, 3)
    'model 2 without SA',          'tvpforecast:tooFewElements',    changed(v, 12, 2)
    'model 2, SA short',           'tvpforecast:tooFewElements',    [changed(v, 12, 2), {0.1}]
    'model 2, S_2 NaN',            'tvpforecast:notFactorisable',   [changed(v, 12, 2), {[NaN 0.1]}]
    'sixteen inputs',              'tvpforecast:inputCount',        [v, {1, 2}]
    'seventeen inputs (B, logv)',  'tvpforecast:inputCount',        [v, {[], eye(6), zeros(6, 2)}]
    'nineteen inputs',             'tvpforecast:inputCount',        [v, coefficient_inputs(2), {1}]
    'B short',                     'tvpforecast:tooFewElements',    [v, changed(coefficient_inputs(2), 2, eye(6)(:, 1:5))]
    'B singular',                  'tvpforecast:singularMatrix',    [v, changed(coefficient_inputs(2), 2, zeros(6))]
    'B single',                    'tvpforecast:notRealDouble',     [v, changed(coefficient_inputs(2), 2, single(eye(6)))]
    'logv short',                  'tvpforecast:tooFewElements',    [v, changed(coefficient_inputs(2), 3, zeros(6, 1))]
    'Wv negative',                 'tvpforecast:negativeVariance',  [v, changed(coefficient_inputs(2), 4, -ones(6, 2))]
    'hold 2',                      'tvpforecast:badOption',         changed(v, 13, 2)
    'beta single',                 'tvpforecast:notRealDouble',     changed(v, 1, single(v{1}))
    'beta one draw',               'tvpforecast:tooFewElements',    changed(v, 1, v{1}(:, 1))
    'lags short',                  'tvpforecast:tooFewElements',    changed(v, 6, 0.5)
    'seed -1',                     'tvpforecast:badSeed',           changed(v, 14, -1)
    'W negative',                  'tvpforecast:negativeVariance',  changed(v, 5, [0.01 0.01; -1 0.01])
    'Q NaN',                       'tvpforecast:notFactorisable',   changed(v, 2, NaN(6, 6, 2))
    'Sigma NaN',                   'tvpforecast:notFactorisable',   changed(v, 3, repmat([NaN 0; 0 1], [1 1 2]), 12, 0)
    'A singular',                  'tvpforecast:singularMatrix',    changed(v, 3, zeros(2, 2, 2))
    'n beyond K',                  'tvpforecast:sizeOverflow',      changed(v, 7, 50000)
  };
  for r = 1:rows(cases)
    [label, id, args] = cases{r, :};
    try
      if strcmp(label, 'five outputs')
        [a, b, c, d, e] = tvpforecast(v{:});
      else
        tvpforecast(args{:});
      end
      error('test:noError', '%s: no error', label);
    catch err
      assert(strcmp(err.identifier, id), '%s: expected %s, got %s (%s)', label, id, err.identifier, err.message);
    end
  end
end

function args = changed(args, varargin)
  % args with args{i} = v for every pair i, v.
  for k = 1:2:numel(varargin)
    args{varargin{k}} = varargin{k + 1};
  end
end
