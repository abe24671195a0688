function c = quorvel_calls()
  % The calls the reliability checks make of quorvel (see plugin_calls.m).
  T = 3; n = 2; p = 1; K = n * (n * p + 1);
  Btt = reshape(sin(1:K * T), K, T);
  Ptt = repmat(eye(K), [1, 1, T]);
  Ptt1 = repmat(2 * eye(K), [1, 1, T]);
  c.valid = {Btt, Ptt, Ptt1, int32(T), int32(n), int32(p), 7};
  c.names = {'Btt', 'Ptt', 'Ptt1', 'T', 'n', 'p', 'seed'};
  c.kinds = {'array', 'array', 'array', 'dim', 'dim', 'dim0', 'seed'};
  c.nout = 3;
  c.max_outputs = 4;

  with = @(varargin) replaced(c.valid, varargin{:});
  t = cell(0, 3);
  P = Ptt; P(:, :, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) all NaN', with(2, P), 'error'};
  P = Ptt; P(1, 2, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) NaN above the diagonal', with(2, P), 'error'};
  P = Ptt; P(2, 1, end) = NaN; t(end + 1, :) = {'Ptt(:,:,T) NaN below the diagonal (unread)', with(2, P), 'any'};
  P = Ptt; P(1, 1, end) = -Inf; t(end + 1, :) = {'Ptt(:,:,T) -Inf on the diagonal', with(2, P), 'error'};
  P = Ptt; P(1, 1, end) = Inf; t(end + 1, :) = {'Ptt(:,:,T) +Inf on the diagonal', with(2, P), 'any'};
  P = Ptt; P(1, 2, end) = Inf; t(end + 1, :) = {'Ptt(:,:,T) +Inf above the diagonal', with(2, P), 'any'};
  P = Ptt; P(:, :, end) = -eye(K); t(end + 1, :) = {'Ptt(:,:,T) = -I (jitter)', with(2, P), 'result'};
  P = Ptt; P(:, :, end) = 0; t(end + 1, :) = {'Ptt(:,:,T) = 0 (jitter)', with(2, P), 'result'};
  P = Ptt; P(:, :, end) = 1e308; t(end + 1, :) = {'Ptt(:,:,T) all 1e308', with(2, P), 'any'};
  P = Ptt; P(:, :, end) = -1e308 * eye(K); t(end + 1, :) = {'Ptt(:,:,T) = -1e308 I', with(2, P), 'any'};
  P = Ptt1; P(:, :, 2) = 0; t(end + 1, :) = {'Ptt1(:,:,2) singular', with(3, P), 'error'};
  P = Ptt1; P(:, :, 3) = ones(K); t(end + 1, :) = {'Ptt1(:,:,3) rank one', with(3, P), 'error'};
  P = Ptt1; P(:, :, 1) = 0; t(end + 1, :) = {'Ptt1(:,:,1) singular (unread)', with(3, P), 'result'};
  P = Ptt1; P(:, :, 2) = 1e-300 * eye(K); t(end + 1, :) = {'Ptt1(:,:,2) tiny', with(3, P), 'any'};
  P = Ptt1; P(:, :, 2) = eye(K) + 1e16 * triu(ones(K), 1); t(end + 1, :) = {'Ptt1(:,:,2) nearly singular', with(3, P), 'any'};
  P = Ptt1; P(:, :, 2) = 0.5 * Ptt(:, :, 1); t(end + 1, :) = {'Ptt1(:,:,2) = Ptt/2 (negative definite V)', with(3, P), 'result'};
  t(end + 1, :) = {'n = p = intmax (K overflows)', with(5, intmax('int32'), 6, intmax('int32')), 'error'};
  t(end + 1, :) = {'n = 46340, p = 1 (K*K*T overflows)', with(5, int32(46340), 6, int32(1)), 'error'};
  t(end + 1, :) = {'n = 46341, p = 0 (K*K beyond int32)', with(5, int32(46341), 6, int32(0)), 'error'};
  t(end + 1, :) = {'T = intmax', with(4, intmax('int32')), 'error'};
  t(end + 1, :) = {'T = 1', with(4, int32(1)), 'result'};
  t(end + 1, :) = {'n = 0', with(5, int32(0)), 'error'};
  t(end + 1, :) = {'no seed, T = 1', with(4, int32(1))(1:6), 'result'};
  c.cases = t;

  % The flat-memory check's kinds, on the series of a tramid call (n = 3,
  % p = 1, T = 20) made in plain Octave, so that this table needs no other
  % plug-in.
  m = filter_arrays('repeated');
  [Btt, Ptt, Ptt1] = plain_filter(m);
  d = m.dims;
  P = Ptt1; P(:, :, 2) = 0;
  Pn = Ptt; Pn(1, 1, end) = NaN;
  c.repeated = {
    'valid, seeded, 4 outputs',   {Btt, Ptt, Ptt1, d{:}, 11}, 4, 'result'
    'valid, unseeded, 3 outputs', {Btt, Ptt, Ptt1, d{:}},     3, 'result'
    'singular Ptt1(:,:,2)',       {Btt, Ptt, P, d{:}},        1, 'error quorvel:singularMatrix'
    'NaN covariance',             {Btt, Pn, Ptt1, d{:}},      1, 'error quorvel:notFactorisable'
  };
end

function [Btt, Ptt, Ptt1] = plain_filter(m)
  % The fixed-Q filter in plain Octave: close enough to tramid's series for
  % calls whose results are not compared.
  K = m.K; T = m.T;
  Btt = zeros(K, T); Ptt = zeros(K, K, T); Ptt1 = zeros(K, K, T);
  b = m.b0; P = m.P0; Ainv = inv(m.A);
  for t = 1:T
    Zt = m.Z(:, :, t);
    P1 = P + m.Q;
    F = Zt' * P1 * Zt + Ainv * diag(m.H(t + 1, :)) * Ainv';
    G = P1 * Zt / F;
    P = P1 - G * Zt' * P1;
    b = b + G * (m.Y(:, t) - Zt' * b);
    Btt(:, t) = b; Ptt(:, :, t) = P; Ptt1(:, :, t) = P1;
  end
end
