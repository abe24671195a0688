function m = bench_model(n, p, T)
% BENCH_MODEL  A well-conditioned random model of n variables, p lags and T
% periods, the same on every call with the same sizes (fixed generator
% state), so that every process of the benchmark filters the same data.
  K = n * (n * p + 1);
  randn('state', 1000 * n + 10 * p + T);
  rand('state', 1000 * n + 10 * p + T);
  m.n = n; m.p = p; m.T = T; m.K = K;
  m.Y = randn(n, T);
  m.Z = randn(K, n, T) / sqrt(K);
  m.B = eye(K) + 0.05 * randn(K) / sqrt(K);
  m.V = 0.001 * (0.5 + rand(T + 1, K));
  m.A = eye(n) + 0.3 * tril(randn(n), -1);
  m.H = 0.5 + rand(T + 1, n);
  m.b0 = zeros(K, 1);
  m.P0 = eye(K);
  Binv = inv(m.B);
  m.Q = (Binv .* mean(m.V(2:end, :), 1)) * Binv';
end
