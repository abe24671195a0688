function m = filter_arrays(which)
  % The arrays of a well-posed call of either filter, for the reliability
  % checks: 'small' (n = 2, p = 1, K = 6, T = 3; the bad-input sweep and the
  % memcheck run) or 'repeated' (n = 3, p = 1, K = 12, T = 20; the calls
  % repeated thousands of times by the flat-memory check). Fields Y, Z, B,
  % V, Q, A, H, b0, P0, the int32 dimensions in dims, and T, n, p, K.
  switch which
    case 'small'
      T = 3; n = 2; p = 1; K = n * (n * p + 1);
      m.Z = 0.5 * reshape(cos(1:K * n * T), K, n, T);
      m.V = 0.1 * ones(T + 1, K);
      m.A = [1 0; 0.3 1];
    case 'repeated'
      T = 20; n = 3; p = 1; K = n * (n * p + 1);
      m.Z = 0.3 * reshape(cos(1:K * n * T), K, n, T);
      m.V = 0.01 * ones(T + 1, K);
      m.A = [1 0 0; 0.3 1 0; -0.2 0.1 1];
    otherwise
      error('filter_arrays:which', 'no arrays "%s"', which);
  end
  m.T = T; m.n = n; m.p = p; m.K = K;
  m.Y = reshape(sin(1:n * T), n, T);
  m.B = eye(K) + 0.1 * triu(ones(K), 1);
  m.Q = 0.01 * eye(K);
  m.H = ones(T + 1, n);
  m.b0 = zeros(K, 1);
  m.P0 = eye(K);
  m.dims = {int32(T), int32(n), int32(p)};
end
