function test_toolbox_forecast()
  % tvp_forecast against the analytic predictive of the VAR of each draw,
  % computed here another way (the companion form): the moments of the
  % draws with the state held and, one step ahead, drifting; conditional
  % forecasts against the Gaussian conditional moments; log predictive
  % densities against their closed form; the same bits for the same seed;
  % the refusals by identifier; the fan chart.
  %
  % The moment checks are z-tests of every mean and every covariance of
  % the stacked path, with a Bonferroni bound: a correct simulation fails
  % one of them with probability at most alarm = 1e-4 per table row. The
  % seeds are fixed, so each run gives the same outcome.
  check_held_moments();
  check_drifting_step_one();
  check_drifting_A();
  check_coefficient_sv();
  check_conditional();
  check_log_scores();
  check_bits();
  check_refusals();
  check_plot();
end

function check_held_moments()
  % model, n, p, h, draws, paths
  cases = {
    'homoskedastic', 2, 1, 4, 2, 4000
    'homoskedastic', 3, 2, 3, 1, 4000
    'sv',            2, 2, 4, 2, 4000
  };
  for r = 1:rows(cases)
    [model, n, p, h, N, M] = cases{r, :};
    post = fake_post(model, n, p, N, 10 + r);
    fc = tvp_forecast(post, h, 'hold', true, 'paths', M, 'seed', 3 + r);
    for j = 1:N
      [mu, Omega] = companion_moments(post, j);
      mu = mu(:, 1:h);
      Omega = Omega(1:n * h, 1:n * h);
      Y = reshape(fc.draws(:, :, j, :), n * h, M)';   % M x (n*h), column i + n*(s-1)
      moment_test(Y, mu(:), Omega, sprintf('held, row %d, draw %d', r, j));
    end
  end
end

function check_drifting_step_one()
  % One step ahead, drifting: y = (B + U)'*x + e with vec(U) ~ N(0, Q), so
  % cov(y_i, y_l) = x'*Q(block i, block l)*x + cov(e_i, e_l); with
  % stochastic volatility cov(e) = inv(A)*diag(exp(logh + W/2))*inv(A)'.
  cases = {
    'homoskedastic', 2, 1, 2, 20000
    'sv',            2, 2, 2, 20000
  };
  for r = 1:rows(cases)
    [model, n, p, N, M] = cases{r, :};
    post = fake_post(model, n, p, N, 20 + r);
    fc = tvp_forecast(post, 2, 'paths', M, 'seed', 5);
    d = post.d;
    x = [1; reshape(d.Y(:, d.T:-1:d.T - p + 1), [], 1)];
    for j = 1:N
      B = reshape(post.beta(:, d.T, j), d.k, n);
      if strcmp(model, 'sv')
        P = post.A(:, :, j) \ eye(n);
        Se = P * diag(exp(post.logh(:, d.T, j) + post.W(:, j) / 2)) * P';
      else
        Se = post.Sigma(:, :, j);
      end
      C = Se;
      for i = 1:n
        for l = 1:n
          C(i, l) = C(i, l) + x' * post.Q((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k), j) * x;
        end
      end
      Y = reshape(fc.draws(:, 1, j, :), n, M)';
      moment_test(Y, B' * x, C, sprintf('drifting, row %d, draw %d', r, j));
    end
  end
end

function check_drifting_A()
  % A drifting_A posterior (n = 2): with S = 0 the draws of the model with
  % a constant A at A_T, bit for bit, drifting and held; held whatever S;
  % one step ahead, cov(e) = E[inv(A)*diag(exp(logh + W/2))*inv(A)'] over
  % a_21 ~ N(a_T, S): (1,1) h1, (1,2) -a_T*h1, (2,2) (a_T^2 + S)*h1 + h2;
  % and the log score of a drifting step against the density integrated
  % over a_21 (the same score with A held at A_T is far from it).
  n = 2; p = 1; N = 2; M = 20000;
  post = fake_post('sv_drifting_A', n, p, N, 25);
  constant = post;
  constant.settings.drifting_A = false;
  constant.A = reshape(post.A(:, :, end, :), n, n, N);
  constant = rmfield(constant, 'S');
  zero = post;
  zero.S(:) = 0;
  for hold = [false true]
    a = tvp_forecast(zero, 3, 'paths', 3, 'seed', 4, 'hold', hold);
    b = tvp_forecast(constant, 3, 'paths', 3, 'seed', 4, 'hold', hold);
    if ~bits_equal(a.draws, b.draws)
      error('forecast:driftingZero', 'hold %d: S = 0 is not the constant-A forecast', hold);
    end
  end
  if ~bits_equal(tvp_forecast(post, 3, 'hold', true, 'seed', 4).draws, ...
                 tvp_forecast(constant, 3, 'hold', true, 'seed', 4).draws)
    error('forecast:driftingHeld', 'held, the drifting_A forecast is not the constant-A one');
  end
  fc = tvp_forecast(post, 1, 'paths', M, 'seed', 6);
  d = post.d;
  x = [1; reshape(d.Y(:, d.T:-1:d.T - p + 1), [], 1)];
  for j = 1:N
    B = reshape(post.beta(:, d.T, j), d.k, n);
    hh = exp(post.logh(:, d.T, j) + post.W(:, j) / 2);
    aT = post.A(2, 1, d.T, j);
    C = [hh(1), -aT * hh(1); -aT * hh(1), (aT ^ 2 + post.S(1, j)) * hh(1) + hh(2)];
    for i = 1:n
      for l = 1:n
        C(i, l) = C(i, l) + x' * post.Q((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k), j) * x;
      end
    end
    Y = reshape(fc.draws(:, 1, j, :), n, M)';
    moment_test(Y, B' * x, C, sprintf('drifting A_t, draw %d', j));
  end
  % The score: one draw twice, W = 0, so given a_21 the step is Gaussian
  % with covariance x'*Q*x + inv(A)*diag(h)*inv(A)'.
  one = post;
  for f = {'beta', 'Q', 'logh'}
    one.(f{1})(:, :, 2) = one.(f{1})(:, :, 1);
  end
  one.A(:, :, :, 2) = one.A(:, :, :, 1);
  one.W = zeros(n, 2);
  one.S = repmat(0.5, 1, 2);
  B = reshape(one.beta(:, d.T, 1), d.k, n);
  h = exp(one.logh(:, d.T, 1));
  aT = one.A(2, 1, d.T, 1);
  XQX = zeros(n);
  for i = 1:n
    for l = 1:n
      XQX(i, l) = x' * one.Q((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k), 1) * x;
    end
  end
  r = B' * x + [0.5; 2.5] .* sqrt([h(1); h(2) + 0.5 * h(1)]);
  grid = aT + sqrt(0.5) * linspace(-9, 9, 4001);
  dens = zeros(size(grid));
  for g = 1:numel(grid)
    Gi = [1 0; -grid(g) 1];
    Cg = XQX + Gi * diag(h) * Gi';
    e = r - B' * x;
    dens(g) = exp(-0.5 * (n * log(2 * pi) + log(det(Cg)) + e' * (Cg \ e))) * ...
              exp(-0.5 * (grid(g) - aT) ^ 2 / 0.5) / sqrt(2 * pi * 0.5);
  end
  want = log(trapz(grid, dens));
  fc = tvp_forecast(one, 1, 'realised', r', 'paths', 10000, 'seed', 12);
  Gi = [1 0; -aT 1];
  Ch = XQX + Gi * diag(h) * Gi';
  e = r - B' * x;
  held_A = -0.5 * (n * log(2 * pi) + log(det(Ch)) + e' * (Ch \ e));
  if abs(fc.log_score.joint(1) - want) > 0.03 || abs(held_A - want) < 0.1
    error('forecast:driftingScore', 'the joint score %.4f, the integral %.4f (A held at A_T: %.4f)', ...
          fc.log_score.joint(1), want, held_A);
  end
end

function post = coefficient_sv_post(model, n, p, N, seed)
  % fake_post with drifting coefficient variances: prior.B unit lower
  % triangular, logv K x T x N whose last period differs from the others
  % (so that another period shows), Wv K x N; no Q.
  post = rmfield(fake_post(model, n, p, N, seed), 'Q');
  K = post.d.K; T = post.d.T;
  post.settings.coefficient_sv = true;
  post.prior.B = eye(K) + tril(0.3 * randn(K), -1);
  post.logv = repmat(log(5e-3) + 0.3 * randn(K, 1, N), 1, T, 1);
  post.logv(:, T, :) = post.logv(:, T, :) + 0.5;
  post.Wv = 0.3 + 0.2 * rand(K, N);
end

function check_coefficient_sv()
  % A coefficient_sv posterior: its draws are TVPFORECAST's with B =
  % prior.B, logv(:, T) and Wv, bit for bit; one step ahead y = (B + U)'*x
  % + e with vec(U) ~ N(0, Q_1), Q_1 = inv(B)*diag(exp(logv_T + Wv/2))*inv(B)'
  % (log v moves before the step); held, and conditioned, the draws are
  % those of the same posterior without drifting variances; the log score
  % of a drifting step of the homoskedastic model against N(B'*x, Sigma +
  % x'*Q_1*x), as for a constant Q.
  n = 2; p = 1; N = 2; M = 20000;
  post = coefficient_sv_post('sv', n, p, N, 27);
  d = post.d;
  K = d.K; T = d.T;
  fc = tvp_forecast(post, 2, 'paths', M, 'seed', 6);
  lags = d.Y(:, T);
  Y = tvpforecast(reshape(post.beta(:, T, :), K, N), [], post.A, reshape(post.logh(:, T, :), n, N), post.W, ...
                  lags, int32(n), int32(p), int32(N), int32(2), int32(M), int32(1), int32(0), 6, [], ...
                  post.prior.B, reshape(post.logv(:, T, :), K, N), post.Wv);
  if ~bits_equal(fc.draws, reshape(Y, n, 2, N, M))
    error('forecast:coefficientSv', 'the draws are not TVPFORECAST''s with B, logv(:, T) and Wv');
  end
  x = [1; lags];
  G = inv(post.prior.B);
  for j = 1:N
    B = reshape(post.beta(:, T, j), d.k, n);
    P = post.A(:, :, j) \ eye(n);
    C = P * diag(exp(post.logh(:, T, j) + post.W(:, j) / 2)) * P';
    Q1 = G * diag(exp(post.logv(:, T, j) + post.Wv(:, j) / 2)) * G';
    for i = 1:n
      for l = 1:n
        C(i, l) = C(i, l) + x' * Q1((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k)) * x;
      end
    end
    moment_test(reshape(fc.draws(:, 1, j, :), n, M)', B' * x, C, sprintf('coefficient_sv, draw %d', j));
  end
  % With drifting A_t too: TVPFORECAST's model 2 with SA, B, logv and Wv.
  both = coefficient_sv_post('sv_drifting_A', n, p, N, 29);
  a = tvp_forecast(both, 2, 'paths', 3, 'seed', 6);
  Y = tvpforecast(reshape(both.beta(:, T, :), K, N), [], reshape(both.A(:, :, T, :), n, n, N), ...
                  reshape(both.logh(:, T, :), n, N), both.W, both.d.Y(:, T), int32(n), int32(p), int32(N), ...
                  int32(2), int32(3), int32(2), int32(0), 6, reshape(both.S, [], N), both.prior.B, ...
                  reshape(both.logv(:, T, :), K, N), both.Wv);
  if ~bits_equal(a.draws, reshape(Y, n, 2, N, 3))
    error('forecast:coefficientSvDriftingA', 'with drifting A_t, not TVPFORECAST''s model 2 with B, logv and Wv');
  end
  plain = rmfield(post, {'logv', 'Wv'});
  plain.settings.coefficient_sv = false;
  Cm = NaN(3, n);
  Cm(:, 1) = 0.5;
  pairs = {{'hold', true}, {'conditions', Cm}};
  for c = 1:numel(pairs)
    a = tvp_forecast(post, 3, 'paths', 3, 'seed', 4, pairs{c}{:});
    b = tvp_forecast(plain, 3, 'paths', 3, 'seed', 4, pairs{c}{:});
    if ~bits_equal(a.draws, b.draws)
      error('forecast:coefficientSvHeld', '%s: not the draws of the model held at period T', pairs{c}{1});
    end
  end
  post = coefficient_sv_post('homoskedastic', n, p, 1, 28);
  B = reshape(post.beta(:, T, 1), d.k, n);
  x = [1; post.d.Y(:, T)];
  Q1 = inv(post.prior.B) * diag(exp(post.logv(:, T, 1) + post.Wv(:, 1) / 2)) * inv(post.prior.B)';
  C = post.Sigma(:, :, 1);
  for i = 1:n
    for l = 1:n
      C(i, l) = C(i, l) + x' * Q1((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k)) * x;
    end
  end
  realised = [(B' * x)' + 0.3 * sqrt(diag(C))'; NaN(1, n)];
  fc = tvp_forecast(post, 2, 'realised', realised, 'paths', 10000, 'seed', 8);
  compare_scores(fc, 1, realised(1, :)' - B' * x, C, 0.03, 'coefficient_sv, drifting, step 1');
end

function check_conditional()
  % model, n, p, h, the conditions as {variable, steps, values}
  cases = {
    'homoskedastic', 2, 1, 4, {1, 1:4, [1 1.5 2 2.5]}
    'homoskedastic', 3, 2, 3, {3, [1 3], [0.5 -0.5]}
    'sv',            2, 2, 4, {2, 2, 3}
  };
  M = 4000;
  for r = 1:rows(cases)
    [model, n, p, h, cond] = cases{r, :};
    post = fake_post(model, n, p, 2, 30 + r);
    Cm = NaN(h, n);
    Cm(cond{2}, cond{1}) = cond{3};
    fc = tvp_forecast(post, h, 'conditions', Cm, 'paths', M, 'seed', 11);
    c = find(~isnan(Cm'));
    free = setdiff(1:n * h, c);
    for j = 1:2
      Y = reshape(fc.draws(:, :, j, :), n * h, M)';
      target = reshape(Cm', [], 1);
      if ~isequal(Y(:, c), repmat(target(c)', M, 1))
        error('forecast:conditionMissed', 'row %d, draw %d: a condition is not met exactly', r, j);
      end
      [mu, Omega] = companion_moments(post, j);
      mu = reshape(mu(:, 1:h), [], 1);
      Omega = Omega(1:n * h, 1:n * h);
      G = Omega(:, c) / Omega(c, c);
      cmu = mu + G * (target(c) - mu(c));
      cOmega = Omega - G * Omega(c, :);
      moment_test(Y(:, free), cmu(free), cOmega(free, free), sprintf('conditional, row %d, draw %d', r, j));
    end
  end
end

function check_log_scores()
  % One draw of a homoskedastic model held at period T: each step's
  % predictive is N(mu_s, Omega_ss) exactly. The realised values: near the
  % mean, and 60 standard deviations away, where exp() of the log density
  % is 0 and only a sum in logs keeps the mixture (two equal draws) finite.
  n = 2; p = 2; h = 3;
  post = one_draw_twice(fake_post('homoskedastic', n, p, 2, 41));
  [mu, Omega] = companion_moments(post, 1);
  for shift = [0.3, 60]
    realised = (mu(:, 1:h) + shift * sqrt(reshape(diag(Omega(1:n * h, 1:n * h)), n, h)))';
    fc = tvp_forecast(post, h, 'hold', true, 'realised', realised);
    for s = 1:h
      block = (s - 1) * n + (1:n);
      compare_scores(fc, s, realised(s, :)' - mu(:, s), Omega(block, block), 1e-9, ...
                     sprintf('held, shift %g, step %d', shift, s));
    end
  end
  % Drifting, one step ahead: the average over the paths of N(y; (B +
  % U)'*x, Sigma) estimates N(y; B'*x, Sigma + x'*Q*x), within a few
  % hundredths in logs for 10000 paths.
  d = post.d;
  x = [1; reshape(d.Y(:, d.T:-1:d.T - p + 1), [], 1)];
  C = post.Sigma(:, :, 1);
  for i = 1:n
    for l = 1:n
      C(i, l) = C(i, l) + x' * post.Q((i - 1) * d.k + (1:d.k), (l - 1) * d.k + (1:d.k), 1) * x;
    end
  end
  realised = [mu(:, 1)' + 0.3 * sqrt(diag(C))'; NaN(1, n)];
  fc = tvp_forecast(post, 2, 'realised', realised, 'paths', 10000);
  compare_scores(fc, 1, realised(1, :)' - mu(:, 1), C, 0.03, 'drifting, step 1');
  % A realised value unknown: its marginal and the joint are NaN, the others not.
  realised = mu(:, 1:h)';
  realised(2, 1) = NaN;
  fc = tvp_forecast(post, h, 'hold', true, 'realised', realised);
  if ~isnan(fc.log_score.marginal(1, 2)) || ~isnan(fc.log_score.joint(2)) || ...
     any(isnan(fc.log_score.marginal([1 2 4 5 6]))) || any(isnan(fc.log_score.joint([1 3])))
    error('forecast:logScoreNaN', 'an unknown realised value is not scored as NaN alone');
  end
end

function post = one_draw_twice(post)
  % Two equal draws: their mixture is the density of either.
  for f = {'beta', 'Q', 'Sigma'}
    post.(f{1})(:, :, 2) = post.(f{1})(:, :, 1);
  end
end

function compare_scores(fc, s, e, S, tol, label)
  % fc's scores at step s against the Gaussian log densities of the
  % residual e under N(0, S), each element alone and all jointly.
  n = numel(e);
  joint = -0.5 * (n * log(2 * pi) + log(det(S)) + e' * (S \ e));
  marginal = -0.5 * (log(2 * pi) + log(diag(S)) + e .^ 2 ./ diag(S));
  got = [fc.log_score.marginal(:, s); fc.log_score.joint(s)];
  want = [marginal; joint];
  if ~all(isfinite(got)) || any(abs(got - want) > tol * max(1, abs(want)))
    error('forecast:logScore', '%s: got %s, want %s', label, mat2str(got', 12), mat2str(want', 12));
  end
end

function check_bits()
  for model = {'homoskedastic', 'sv'}
    post = fake_post(model{1}, 2, 1, 3, 50);
    a = tvp_forecast(post, 5, 'paths', 4, 'seed', 9);
    b = tvp_forecast(post, 5, 'paths', 4, 'seed', 9);
    c = tvp_forecast(post, 5, 'paths', 4, 'seed', 10);
    if ~bits_equal(a.draws, b.draws)
      error('forecast:bits', '%s: the same seed gave other bits', model{1});
    end
    if any(a.draws(:) == c.draws(:))
      error('forecast:seed', '%s: another seed gave some of the same draws', model{1});
    end
    % Draw j's paths do not depend on the draws beside it.
    one = post;
    one.beta = post.beta(:, :, 1);
    for f = {'Q', 'Sigma', 'A', 'logh', 'W'}
      if isfield(post, f{1})
        v = post.(f{1});
        one.(f{1}) = v(:, :, 1);
        if strcmp(f{1}, 'W')
          one.W = post.W(:, 1);
        end
      end
    end
    d = tvp_forecast(one, 5, 'paths', 4, 'seed', 9);
    if ~bits_equal(d.draws, a.draws(:, :, 1, :))
      error('forecast:drawStream', '%s: draw 1 changed with the draws beside it', model{1});
    end
  end
end

function check_refusals()
  post = fake_post('sv', 2, 1, 2, 60);
  nostore = rmfield(post, 'W');
  csv = post;
  csv.settings.coefficient_sv = true;
  % identifier, arguments
  cases = {
    'tvp_forecast:badHorizon',    {post, 0}
    'tvp_forecast:badHorizon',    {post, 1.5}
    'tvp_forecast:badOption',     {post, 2, 'paths', 0}
    'tvp_forecast:badOption',     {post, 2, 'colour', 1}
    'tvp_forecast:badOption',     {post, 2, 'conditions', [1 NaN; NaN NaN], 'realised', ones(2)}
    'tvp_forecast:badConditions', {post, 2, 'conditions', ones(3, 2)}
    'tvp_forecast:badConditions', {post, 2, 'conditions', NaN(2, 2)}
    'tvp_forecast:badConditions', {post, 2, 'conditions', [Inf NaN; NaN NaN]}
    'tvp_forecast:badRealised',   {post, 2, 'realised', ones(2, 3)}
    'tvp_forecast:notStored',     {nostore, 2}
    'tvp_forecast:notStored',     {csv, 2}
    'tvpforecast:badSeed',        {post, 2, 'seed', -1}
  };
  for i = 1:rows(cases)
    [id, args] = cases{i, :};
    try
      tvp_forecast(args{:});
      error('forecast:noError', 'case %d: expected %s, got no error', i, id);
    catch err
      if ~strcmp(err.identifier, id)
        error('forecast:wrongId', 'case %d: expected %s, got %s (%s)', i, id, err.identifier, err.message);
      end
    end
  end
  % Held, a coefficient_sv model without logv and Wv and one without W are
  % forecast.
  tvp_forecast(csv, 2, 'hold', true);
  tvp_forecast(nostore, 2, 'hold', true);
end

function check_plot()
  post = fake_post('sv', 2, 1, 3, 70);
  png = [tempname() '.png'];
  cleanup = onCleanup(@() delete_if(png));
  Cm = NaN(4, 2);
  Cm(:, 1) = 1;
  tvp_plot_forecast(png, tvp_forecast(post, 4, 'conditions', Cm, 'paths', 20));
  info = dir(png);
  f = fopen(png, 'r');
  magic = fread(f, 4, 'uint8')';
  fclose(f);
  if isempty(info) || info.bytes < 1000 || ~isequal(magic, [137 80 78 71])
    error('forecast:plot', 'tvp_plot_forecast wrote no PNG');
  end
  try
    tvp_plot_forecast(png, struct('mean', 1));
    error('forecast:noError', 'a struct that is not a forecast was plotted');
  catch err
    if ~strcmp(err.identifier, 'tvp_plot_forecast:badForecast')
      rethrow(err);
    end
  end
end

function delete_if(file)
  if exist(file, 'file')
    delete(file);
  end
end

function moment_test(Y, mu, Omega, label)
  % z-tests of the sample mean of each column of Y against mu and of each
  % sample covariance against Omega; the standard error of a covariance is
  % that of the mean of the products of the centred columns, estimated from
  % the sample (so it holds for non-Gaussian draws too).
  alarm = 1e-4;
  M = rows(Y);
  m = numel(mu);
  tests = m + m * (m + 1) / 2;
  bound = sqrt(2) * erfcinv(alarm / tests);
  z = (mean(Y, 1)' - mu) ./ sqrt(diag(Omega) / M);
  if any(abs(z) > bound)
    error('forecast:mean', '%s: a mean is off by z = %.2f (bound %.2f)', label, max(abs(z)), bound);
  end
  E = bsxfun(@minus, Y, mu');
  for a = 1:m
    for b = a:m
      prod = E(:, a) .* E(:, b);
      z = (mean(prod) - Omega(a, b)) / (std(prod) / sqrt(M));
      if abs(z) > bound
        error('forecast:covariance', '%s: covariance (%d, %d) is off by z = %.2f (bound %.2f)', ...
              label, a, b, z, bound);
      end
    end
  end
end

function [mu, Omega] = companion_moments(post, j)
  % The predictive of draw j's VAR of period T, held, 12 steps, from the
  % companion form xi_t = (y_t; ...; y_(t-p+1)), xi_t = c + F*xi_(t-1) +
  % J*e_t: mu (n x 12) and Omega (12n x 12n), cov(xi_(T+t), xi_(T+s)) =
  % F^(t-s)*V_s for t >= s, V_s = F*V_(s-1)*F' + J*Sigma*J'.
  d = post.d;
  n = d.n; p = d.p; T = d.T;
  H = 12;
  B = reshape(post.beta(:, T, j), d.k, n);
  F = zeros(n * p);
  for l = 1:p
    F(1:n, (l - 1) * n + (1:n)) = B(1 + (l - 1) * n + (1:n), :)';
  end
  F(n + 1:end, 1:end - n) = eye(n * (p - 1));
  J = [eye(n); zeros(n * (p - 1), n)];
  c = J * B(1, :)';
  if strcmp(post.settings.model, 'sv')
    P = post.A(:, :, j) \ diag(exp(post.logh(:, T, j) / 2));
    Sigma = P * P';
  else
    Sigma = post.Sigma(:, :, j);
  end
  xi = reshape(d.Y(:, T:-1:T - p + 1), [], 1);
  mu = zeros(n, H);
  V = zeros(n * p, n * p, H);
  Vs = zeros(n * p);
  for s = 1:H
    xi = c + F * xi;
    mu(:, s) = xi(1:n);
    Vs = F * Vs * F' + J * Sigma * J';
    V(:, :, s) = Vs;
  end
  Omega = zeros(n * H);
  for s = 1:H
    G = V(:, :, s);
    for t = s:H
      Omega((t - 1) * n + (1:n), (s - 1) * n + (1:n)) = J' * G * J;
      Omega((s - 1) * n + (1:n), (t - 1) * n + (1:n)) = (J' * G * J)';
      G = F * G;
    end
  end
end

function post = fake_post(model, n, p, N, seed)
  % A post of TVP_VAR's layout with N draws of a stationary VAR(p) at the
  % last period: the fields tvp_forecast reads. 'sv_drifting_A' is 'sv'
  % with drifting_A: A n x n x T x N (A_t drifting to A_T) and S, the
  % blocks S_i packed, m x N.
  drifting_A = strcmp(model, 'sv_drifting_A');
  if drifting_A
    model = 'sv';
  end
  rand('seed', seed); randn('seed', seed);
  data = cumsum(0.3 * randn(24, n)) + randn(24, n);
  d = tvp_var_data(data, p);
  K = d.K; T = d.T;
  post.d = d;
  post.settings = struct('model', model, 'coefficient_sv', false);
  post.names = d.names;
  post.dates = d.dates;
  post.beta = zeros(K, T, N);
  post.Q = zeros(K, K, N);
  for j = 1:N
    B = zeros(d.k, n);
    B(1, :) = 0.5 * randn(1, n);
    for l = 1:p
      B(1 + (l - 1) * n + (1:n), :) = (0.5 / l * eye(n) + 0.1 * randn(n))';
    end
    post.beta(:, :, j) = repmat(B(:), 1, T);
    R = 0.1 * randn(K);
    post.Q(:, :, j) = 1e-2 * (eye(K) + R * R');
  end
  if strcmp(model, 'sv')
    post.A = zeros(n, n, N);
    post.logh = zeros(n, T, N);
    for j = 1:N
      post.A(:, :, j) = eye(n) + tril(0.5 * randn(n), -1);
      post.logh(:, :, j) = repmat(0.5 * randn(n, 1), 1, T);
    end
    post.W = 0.05 + 0.1 * rand(n, N);
    if drifting_A
      post.settings.drifting_A = true;
      A = zeros(n, n, T, N);
      m = sum(((1:n) - 1) .^ 2);
      post.S = zeros(m, N);
      for j = 1:N
        for t = 1:T                            % A_t moves to A_T = post.A(:, :, j)
          A(:, :, t, j) = post.A(:, :, j) + (T - t) / T * tril(0.1 * ones(n), -1);
        end
        at = 0;
        for i = 2:n
          R = 0.2 * randn(i - 1);
          Si = 0.05 * eye(i - 1) + R * R';
          post.S(at + (1:(i - 1) ^ 2), j) = Si(:);
          at = at + (i - 1) ^ 2;
        end
      end
      post.A = A;
    end
  else
    post.Sigma = zeros(n, n, N);
    for j = 1:N
      L = eye(n) + tril(0.4 * randn(n), -1);
      post.Sigma(:, :, j) = L * L';
    end
  end
end
