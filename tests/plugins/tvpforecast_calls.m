function c = tvpforecast_calls()
  % The calls the reliability checks make of tvpforecast (see plugin_calls.m):
  % a stochastic-volatility model with n = 2, p = 1 (K = 6), N = 2 draws,
  % h = 3 steps, M = 2 paths, drifting.
  n = 2; p = 1; K = n * (n * p + 1); N = 2;
  beta = repmat([0.1; 0.5; 0; 0.2; 0.1; 0.4], 1, N);
  Q = repmat(1e-3 * eye(K), [1, 1, N]);
  A = repmat([1 0; 0.3 1], [1, 1, N]);
  logh = zeros(n, N); W = 0.01 * ones(n, N);
  lags = [0.5; -0.2];
  c.valid = {beta, Q, A, logh, W, lags, int32(n), int32(p), int32(N), int32(3), int32(2), int32(1), int32(0), 7};
  c.names = {'beta', 'Q', 'S', 'logh', 'W', 'lags', 'n', 'p', 'N', 'h', 'M', 'model', 'hold', 'seed'};
  c.kinds = [repmat({'array'}, 1, 6), {'dim', 'dim0', 'dim', 'count', 'count', 'dim0', 'dim0', 'seed'}];
  c.nout = 1;
  c.max_outputs = 4;
  v = c.valid;
  c.cases = {
    'homoskedastic, Sigma',          replaced(v, 3, repmat(eye(n), [1, 1, N]), 12, int32(0)), 'result'
    'homoskedastic, logh and W empty', replaced(v, 3, repmat(eye(n), [1, 1, N]), 4, [], 5, [], 12, int32(0)), 'result'
    'held, Q and W empty',           replaced(v, 2, [], 5, [], 13, int32(1)), 'result'
    'model 2',                       replaced(v, 12, int32(2)), 'error'
    'hold 2',                        replaced(v, 13, int32(2)), 'error'
    'A singular',                    replaced(v, 3, zeros(n, n, N)), 'error'
    'Sigma not factorisable (NaN)',  replaced(v, 3, NaN(n, n, N), 12, int32(0)), 'error'
    'Q not factorisable (NaN)',      replaced(v, 2, NaN(K, K, N)), 'error'
    'a negative variance in W',      replaced(v, 5, [0.01 0.01; -1 0.01]), 'error'
    'beta short by one draw',        replaced(v, 1, beta(:, 1)), 'error'
    'p = 0, lags empty',             replaced(v, 1, repmat([0.1; 0.2], 1, N), 2, repmat(eye(n), [1, 1, N]), 6, [], 8, int32(0)), 'result'
    'huge logh (overflow to Inf)',   replaced(v, 4, 1e300 * ones(n, N)), 'any'
    'drifting A_t, SA after the seed', [replaced(v, 12, int32(2)), {0.01 * ones(1, N)}], 'result'
    'drifting A_t, held, no SA',     replaced(v, 12, int32(2), 13, int32(1)), 'result'
    'drifting A_t, no SA',           replaced(v, 12, int32(2)), 'error'
    'drifting A_t, SA NaN',          [replaced(v, 12, int32(2)), {NaN(1, N)}], 'error'
    'model 3',                       replaced(v, 12, int32(3)), 'error'
  };
  c.repeated = {
    'valid',                {v{:}},                              1, 'result'
    'three outputs',        {v{:}},                              3, 'result'
    'drifting A_t, four outputs', [replaced(v, 12, int32(2)), {0.01 * ones(1, N)}], 4, 'result'
    'A singular',           replaced(v, 3, zeros(n, n, N)),      1, 'error tvpforecast:singularMatrix'
    'refused (bad class)',  replaced(v, 1, int8(beta)),          1, 'error tvpforecast:notRealDouble'
  };
end
