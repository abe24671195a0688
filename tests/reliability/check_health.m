function check_health()
  % The health outputs: the filters' 4th output rcondF(t) estimates the
  % reciprocal L1 condition number of period t's innovation covariance F,
  % the sampler's 4th output that of every Ptt1(:, :, t+1) it inverts (NaN
  % for period T), and asking for them changes no bit of the other outputs.
  [v, t, F_of] = filter_calls();
  for name = {'vexlo', 'tramid'}
    name = name{1};
    if exist(name) != 3
      continue;
    end
    args = ifelse(strcmp(name, 'vexlo'), v, t);
    [Btt, Ptt, Ptt1, rcondF] = feval(name, args{:});
    [Btt3, Ptt3, Ptt13] = feval(name, args{:});
    assert(bits_equal(Btt, Btt3) && bits_equal(Ptt, Ptt3) && bits_equal(Ptt1, Ptt13), ...
           '%s: asking for rcondF changed the first three outputs', name);
    T = double(args{end - 2});
    assert(isequal(size(rcondF), [T, 1]), '%s: rcondF is %s, not T x 1', name, mat2str(size(rcondF)));
    for k = 1:T
      F = F_of(Ptt1(:, :, k), k);
      check_estimate(rcondF(k), F, sprintf('%s: period %d', name, k));
    end
    % Periods were given condition numbers far apart, so that a shifted or
    % reordered series cannot pass.
    assert(issorted(-rcondF), '%s: rcondF should fall period by period: %s', name, mat2str(rcondF', 3));
  end

  if exist('quorvel') == 3 && exist('tramid') == 3
    [Btt, Ptt, Ptt1] = tramid(t{:});
    T = t{8}; n = t{9}; p = t{10};
    Tn = double(T);
    % Ptt1(:, :, t+1) of period t given conditions far apart.
    for k = 2:Tn
      Ptt1(:, :, k) = Ptt1(:, :, k) * diag(10 .^ (-(k - 1) * (1:rows(Ptt1)) / rows(Ptt1)));
    end
    [Bdraw, Jflag, Jval, rcondP] = quorvel(Btt, Ptt, Ptt1, T, n, p, 5);
    [Bdraw3, Jflag3, Jval3] = quorvel(Btt, Ptt, Ptt1, T, n, p, 5);
    assert(bits_equal(Bdraw, Bdraw3) && bits_equal(Jflag, Jflag3) && bits_equal(Jval, Jval3), ...
           'quorvel: asking for the 4th output changed the first three');
    assert(isequal(size(rcondP), [Tn, 1]), 'quorvel: 4th output is %s, not T x 1', mat2str(size(rcondP)));
    assert(isnan(rcondP(Tn)), 'quorvel: period T inverts nothing, its estimate must be NaN');
    for k = 1:Tn - 1
      check_estimate(rcondP(k), Ptt1(:, :, k + 1), sprintf('quorvel: period %d', k));
    end
    assert(issorted(-rcondP(1:end - 1)), 'quorvel: the estimates should fall period by period: %s', ...
           mat2str(rcondP', 3));
  end
end

function check_estimate(estimate, M, where)
  % The plug-ins' estimate is 1 / (||M||_1 * ||X||_1) with the inverse X they
  % computed: the true value 1/cond(M, 1) to within the error of an inverse,
  % about cond(M)*eps relative, and so is Octave's rcond() (LAPACK's
  % estimator, exact for small matrices like these), and never further than
  % 1e-6 relative. A shifted or wrong estimate is off by far more.
  exact = 1 / cond(M, 1);
  tolerance = min(1e-6, 1e3 * eps / exact);
  assert(abs(estimate - exact) <= tolerance * exact, '%s: estimate %.17g, 1/cond(F,1) = %.17g', where, estimate, exact);
  assert(abs(estimate - rcond(M)) <= tolerance * rcond(M), '%s: estimate %.17g, rcond() %.17g', where, estimate, ...
         rcond(M));
end

function [v, t, F_of] = filter_calls()
  % n = 2, p = 1 (K = 6), T = 5. The measurement variances of period k
  % shrink as 10^-(2k) in the second variable, so that F grows worse
  % conditioned period by period.
  T = 5; n = 2; p = 1; K = n * (n * p + 1);
  Y = reshape(sin(1:n * T), n, T);
  Z = 1e-4 * reshape(cos(1:K * n * T), K, n, T);
  B = eye(K) + 0.1 * triu(ones(K), 1);
  V = 0.01 * ones(T + 1, K);
  A = [1 0; 0.3 1];
  H = ones(T + 1, n);
  H(2:end, 2) = 10 .^ (-2 * (1:T));
  b0 = zeros(K, 1);
  P0 = eye(K);
  dims = {int32(T), int32(n), int32(p)};
  v = [{Y, Z, B, V, A, H, b0, P0}, dims];
  t = [{Y, Z, 0.01 * eye(K), A, H, b0, P0}, dims];
  Ainv = inv(A);
  % F of period k (row k+1 of H) from the predicted covariance Ptt1(:, :, k).
  F_of = @(Ptt1k, k) Z(:, :, k)' * Ptt1k * Z(:, :, k) + Ainv * diag(H(k + 1, :)) * Ainv';
end
