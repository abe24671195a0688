function test_toolbox_steps()
  % Each conditional step of the sampler against an independent computation
  % of the same draw: the deviates are read off quorvel's stream itself
  % (stream_cursor), so a step that draws from the wrong distribution, uses
  % a wrong scale or number of degrees of freedom, or takes its deviates in
  % another order gives other numbers, not just other statistics.
  check_mixture_tables();
  check_uniforms();
  check_indicator_probabilities();
  check_logvol_step();
  check_beta0_step();
  check_Q_and_Sigma_steps();
  check_A_step();
  check_drifting_A_step();
  check_coefficient_vol_step();
end

% ---------------------------------------------------------------------------

function check_mixture_tables()
  % Both tables approximate log chi-squared(1): mean psi(1/2) + log 2,
  % variance pi^2/2, and density exp((x - e^x)/2)/sqrt(2*pi). A mistyped
  % constant moves the moments or the density by more than these margins;
  % the largest gaps of the published tables are 0.0103 (7 components)
  % and 0.00038 (10) on this grid.
  % components, moment tolerance, density tolerance
  cases = {7, 2e-4, 0.012; 10, 2e-3, 5e-4};
  mean_exact = psi(0.5) + log(2);
  var_exact = pi^2 / 2;
  x = linspace(-15, 4, 2000)';
  exact = exp((x - exp(x)) / 2) / sqrt(2 * pi);
  for i = 1:size(cases, 1)
    [c, tol_moment, tol_density] = cases{i, :};
    mix = tvp_mixture(c);
    if numel(mix.p) ~= c || abs(sum(mix.p) - 1) > 1e-9
      error('steps:mixtureWeights', '%d components: weights sum to %.6f', c, sum(mix.p));
    end
    mu = sum(mix.p .* mix.m);
    v = sum(mix.p .* (mix.v + mix.m .^ 2)) - mu^2;
    if abs(mu - mean_exact) > tol_moment || abs(v - var_exact) > 10 * tol_moment
      error('steps:mixtureMoments', '%d components: mean %.5f (%.5f), variance %.5f (%.5f)', ...
            c, mu, mean_exact, v, var_exact);
    end
    f = zeros(size(x));
    for j = 1:c
      f = f + mix.p(j) * exp(-(x - mix.m(j)) .^ 2 / (2 * mix.v(j))) / sqrt(2 * pi * mix.v(j));
    end
    if max(abs(f - exact)) > tol_density
      error('steps:mixtureDensity', '%d components: density off by %.4g', c, max(abs(f - exact)));
    end
  end
  expect_error('tvp_mixture:badCount', @tvp_mixture, 8);
end

function check_uniforms()
  % Phi of the stream's normals, inside (0, 1), about uniform.
  c = stream_cursor(5, 6400);
  tvp_normals(1, 1, 5);
  [~, c] = stream_take(c, 1, 1);
  u = tvp_uniforms(50, 100);
  [z, c] = stream_take(c, 50, 100);
  want = zeros(size(z));
  for k = 1:numel(z)
    want(k) = 0.5 * erfc(-z(k) / sqrt(2));
  end
  if ~bits_equal(u, want)
    error('steps:uniforms', 'tvp_uniforms is not Phi of the stream''s normals');
  end
  if any(u(:) <= 0 | u(:) >= 1) || abs(mean(u(:)) - 0.5) > 0.01 || abs(var(u(:)) - 1 / 12) > 0.005
    error('steps:uniformMoments', 'uniforms with mean %.4f and variance %.4f', mean(u(:)), var(u(:)));
  end
end

function check_indicator_probabilities()
  % P(s = j | r) = p_j*N(r; m_j, v_j) / sum over the components, written out
  % per element; the drawn component is the first whose cumulative
  % probability exceeds the element's uniform. Extreme r (a residual of
  % almost zero, a huge one) still give probabilities.
  r = [-30 -12 -5 -1.27 0 1 2.5 6];
  for c = [7 10]
    mix = tvp_mixture(c);
    seed = 40 + c;
    cursor = stream_cursor(seed, 64);
    tvp_normals(1, 1, seed);
    [~, cursor] = stream_take(cursor, 1, 1);
    [s, prob] = tvp_draw_indicators(reshape(r, 2, 4), mix);
    z = stream_take(cursor, numel(r), 1);
    for e = 1:numel(r)
      w = zeros(1, c);
      for j = 1:c
        w(j) = mix.p(j) * exp(-(r(e) - mix.m(j))^2 / (2 * mix.v(j))) / sqrt(2 * pi * mix.v(j));
      end
      if sum(w) > 0
        w = w / sum(w);
        if max(abs(prob(e, :) - w)) > 1e-12
          error('steps:indicatorProb', '%d components, r = %g: probabilities off by %g', ...
                c, r(e), max(abs(prob(e, :) - w)));
        end
      end
      if ~all(isfinite(prob(e, :))) || abs(sum(prob(e, :)) - 1) > 1e-12
        error('steps:indicatorFinite', '%d components, r = %g: probabilities %s', c, r(e), mat2str(prob(e, :)));
      end
      u = 0.5 * erfc(-z(e) / sqrt(2));
      want = min(find(cumsum(prob(e, :)) >= u, 1), c);
      if s(e) ~= want
        error('steps:indicatorDraw', '%d components, r = %g: drew %d, the uniform %.4f picks %d', ...
              c, r(e), s(e), u, want);
      end
    end
    if ~isequal(size(s), [2 4])
      error('steps:indicatorShape', 'the components come back as %s, not 2 x 4', mat2str(size(s)));
    end
  end
end

function check_logvol_step()
  % tvp_draw_logvol on two series against a scalar Kalman filter and
  % backward sampler written out here, with the same deviates: the
  % components from the first uniforms, then each path (quorvel at K = 1,
  % period T's deviate first), then log h_0 and the chi-squared sums.
  T = 25;
  m = 2;
  rng(7);
  e = [0.5 * randn(1, T); 2 * randn(1, T)];
  e(1, 3) = 0;                                    % a zero residual stays finite
  logh = [log(0.25) * ones(1, T); log(4) + 0.1 * randn(1, T)];
  W = [0.05; 0.2];
  prior = struct('mean', [-1; 1.5], 'var', [4; 2], 'S', [0.02; 0.03], 'nu', 3);
  offset = 1e-6;
  for c = [7 10]
    mix = tvp_mixture(c);
    seed = 100 + c;
    cursor = stream_cursor(seed, 32 * 12);
    tvp_normals(1, 1, seed);
    [~, cursor] = stream_take(cursor, 1, 1);
    [got_h, got_h0, got_W, got_s] = tvp_draw_logvol(e, logh, W, prior, mix, offset);

    r = log(e .^ 2 + offset * exp(prior.mean) * ones(1, T));
    [z, cursor] = stream_take(cursor, m * T, 1);
    u = reshape(0.5 * erfc(-z / sqrt(2)), m, T);
    s = zeros(m, T);
    for i = 1:m
      for t = 1:T
        w = mix.p .* exp(-(r(i, t) - logh(i, t) - mix.m) .^ 2 ./ (2 * mix.v)) ./ sqrt(mix.v);
        s(i, t) = min(find(cumsum(w / sum(w)) >= u(i, t), 1), c);
      end
    end
    if ~isequal(got_s, s)
      error('steps:logvolComponents', '%d components: other components drawn', c);
    end
    want_h = zeros(m, T);
    for i = 1:m
      [xi, cursor] = stream_path(cursor, T);
      y = r(i, :) - mix.m(s(i, :));
      want_h(i, :) = scalar_ffbs(y, mix.v(s(i, :)), W(i), prior.mean(i), prior.var(i), xi);
    end
    gap = max(abs(got_h(:) - want_h(:)));
    if gap > 1e-9
      error('steps:logvolPath', '%d components: the paths differ by %g', c, gap);
    end
    [z0, cursor] = stream_take(cursor, m, 1);
    v0 = 1 ./ (1 ./ prior.var + 1 ./ W);
    want_h0 = v0 .* (prior.mean ./ prior.var + got_h(:, 1) ./ W) + sqrt(v0) .* z0;
    chi = stream_take(cursor, prior.nu + T, m);
    want_W = zeros(m, 1);
    for i = 1:m
      d = diff([want_h0(i) got_h(i, :)]);
      want_W(i) = (prior.S(i) + sum(d .^ 2)) / sum(chi(:, i) .^ 2);
    end
    if max(abs(got_h0 - want_h0)) > 1e-12 || max(abs(got_W - want_W) ./ want_W) > 1e-12
      error('steps:logvolRest', '%d components: log h_0 or W differ (%g, %g)', c, ...
            max(abs(got_h0 - want_h0)), max(abs(got_W - want_W) ./ want_W));
    end
  end
end

function x = scalar_ffbs(y, v, W, m0, P0, xi)
  % x_t = x_(t-1) + N(0, W), y_t = x_t + N(0, v_t), x_0 ~ N(m0, P0);
  % forward filter, then the backward draw with the deviates xi(t).
  T = numel(y);
  b = zeros(1, T);
  P = zeros(1, T);
  P1 = zeros(1, T);
  bp = m0;
  Pp = P0;
  for t = 1:T
    P1(t) = Pp + W;
    g = P1(t) / (P1(t) + v(t));
    b(t) = bp + g * (y(t) - bp);
    P(t) = P1(t) - g * P1(t);
    bp = b(t);
    Pp = P(t);
  end
  x = zeros(1, T);
  x(T) = b(T) + sqrt(P(T)) * xi(T);
  for t = T - 1:-1:1
    g = P(t) / P1(t + 1);
    x(t) = b(t) + g * (x(t + 1) - b(t)) + sqrt(P(t) - g * P(t)) * xi(t);
  end
end

function [d, prior, settings, state] = small_model(model, coefficient_sv)
  % n = 2, p = 1, T = 12 on random data, a prior written by hand and a
  % state away from the prior.
  rng(11);
  data = cumsum(randn(14, 2)) * 0.3;
  d = tvp_var_data(data, 1, 'first', 2);
  K = d.K;
  n = d.n;
  settings = tvp_var_settings('model', model, 'coefficient_sv', coefficient_sv);
  prior.b0 = 0.1 * (1:K)';
  M = randn(K);
  prior.P0 = 0.2 * eye(K) + 0.01 * (M * M');
  prior.S_Q = 0.01 * eye(K) + 0.001 * ones(K);
  prior.nu_Q = K + 3;
  prior.S_S = [1 0.3; 0.3 0.5];
  prior.nu_S = n + 3;
  prior.a0 = {[], 0.4};
  prior.Va0 = {[], 0.3};
  prior.A0 = [1 0; 0.4 1];
  prior.logh_mean = [-0.5; 0.2];
  prior.logh_var = [2; 3];
  prior.S_W = [0.01; 0.02];
  prior.nu_W = 3;
  L = eye(K) + 0.2 * tril(randn(K), -1);
  prior.B = L;
  prior.logv_mean = log(0.01) * ones(K, 1);
  prior.logv_var = ones(K, 1);
  prior.S_Wv = 0.01 * ones(K, 1);
  prior.nu_Wv = 3;
  state = tvp_var_start(d, prior, settings);
  state.beta = repmat(prior.b0, 1, d.T) + 0.1 * randn(K, d.T);
  state.beta0 = prior.b0 + 0.1 * randn(K, 1);
  if isfield(state, 'Q')
    state.Q = prior.S_Q;
  else
    state.logv = log(0.02) + 0.3 * randn(K, d.T);
  end
  if isfield(state, 'logh')
    state.logh = 0.3 * randn(n, d.T);
    state.A = [1 0; -0.2 1];
  end
end

function check_beta0_step()
  % beta_0 given beta_1 in the precision form, inv(inv(P0) + inv(Q_1)), a
  % different algebra from the step's, with Q_1 = Q or inv(B)*diag(v_1)*inv(B)'.
  for coefficient_sv = [false true]
    [d, prior, settings, state] = small_model('homoskedastic', coefficient_sv);
    if coefficient_sv
      Q1 = inv(prior.B) * diag(exp(state.logv(:, 1))) * inv(prior.B)';
    else
      Q1 = state.Q;
    end
    seed = 200 + coefficient_sv;
    cursor = stream_cursor(seed, 64);
    tvp_normals(1, 1, seed);
    [~, cursor] = stream_take(cursor, 1, 1);
    got = tvp_step_beta0(state, d, prior, settings);
    V = inv(inv(prior.P0) + inv(Q1));
    mu = V * (prior.P0 \ prior.b0 + Q1 \ state.beta(:, 1));
    z = stream_take(cursor, d.K, 1);
    want = mu + chol((V + V') / 2, 'lower') * z;
    gap = max(abs(got.beta0 - want));
    if gap > 1e-9
      error('steps:beta0', 'coefficient_sv = %d: beta_0 off by %g', coefficient_sv, gap);
    end
  end
end

function check_Q_and_Sigma_steps()
  % Q ~ IW(S_Q + sum_(t=1..T) d_t*d_t', nu_Q + T) with d_1 = beta_1 - beta_0,
  % and Sigma ~ IW(S_S + sum_t e_t*e_t', nu_S + T) with e_t = y_t - Z_t'*beta_t,
  % each the inverse of a Wishart built from the stream's nu columns:
  % X = Ls*inv(xi*xi')*Ls' with S = Ls*Ls'. A wrong degrees of freedom
  % takes another number of deviates; a wrong scale gives another X.
  [d, prior, settings, state] = small_model('homoskedastic', false);
  T = d.T;
  seed = 300;
  cursor = stream_cursor(seed, 32 * 20);
  tvp_normals(1, 1, seed);
  [~, cursor] = stream_take(cursor, 1, 1);
  got = tvp_step_Q(state, d, prior, settings);
  got = tvp_step_Sigma(got, d, prior, settings);

  S = prior.S_Q;
  previous = state.beta0;
  for t = 1:T
    dt = state.beta(:, t) - previous;
    S = S + dt * dt';
    previous = state.beta(:, t);
  end
  [xi, cursor] = stream_take(cursor, d.K, prior.nu_Q + T);
  Ls = chol(S, 'lower');
  want_Q = Ls * inv(xi * xi') * Ls';
  S = prior.S_S;
  for t = 1:T
    et = d.Y(:, t) - d.Z(:, :, t)' * state.beta(:, t);
    S = S + et * et';
  end
  xi = stream_take(cursor, d.n, prior.nu_S + T);
  Ls = chol(S, 'lower');
  want_S = Ls * inv(xi * xi') * Ls';
  if max(abs(got.Q(:) - want_Q(:))) > 1e-9 * max(abs(want_Q(:)))
    error('steps:Q', 'the draw of Q is off by %g', max(abs(got.Q(:) - want_Q(:))));
  end
  if max(abs(got.Sigma(:) - want_S(:))) > 1e-9 * max(abs(want_S(:)))
    error('steps:Sigma', 'the draw of Sigma is off by %g', max(abs(got.Sigma(:) - want_S(:))));
  end
end

function check_A_step()
  % Row i of A: the regression of e_i on -e_(1..i-1) with variances h_it,
  % solved here as least squares on rows scaled by 1/sqrt(h_it) stacked on
  % the prior written as pseudo-observations. n = 3 to have rows of one
  % and of two free elements.
  rng(12);
  data = cumsum(randn(20, 3)) * 0.3;
  d = tvp_var_data(data, 1);
  settings = tvp_var_settings('model', 'sv');
  prior.a0 = {[], 0.3, [-0.2; 0.5]};
  prior.Va0 = {[], 0.5, [0.4 0.1; 0.1 0.3]};
  state.beta = 0.2 * randn(d.K, d.T);
  state.logh = 0.5 * randn(3, d.T);
  seed = 400;
  cursor = stream_cursor(seed, 96);
  tvp_normals(1, 1, seed);
  [~, cursor] = stream_take(cursor, 1, 1);
  got = tvp_step_A(state, d, prior, settings);
  E = zeros(3, d.T);
  for t = 1:d.T
    E(:, t) = d.Y(:, t) - d.Z(:, :, t)' * state.beta(:, t);
  end
  want = eye(3);
  for i = 2:3
    sd = exp(state.logh(i, :)' / 2);
    R0 = chol(inv(prior.Va0{i}));
    M = [bsxfun(@rdivide, -E(1:i - 1, :)', sd); R0];
    rhs = [E(i, :)' ./ sd; R0 * prior.a0{i}];
    mu = M \ rhs;
    V = inv(M' * M);
    [z, cursor] = stream_take(cursor, i - 1, 1);
    want(i, 1:i - 1) = (mu + chol((V + V') / 2, 'lower') * z)';
  end
  if ~isequal(triu(got.A), eye(3)) || max(abs(got.A(:) - want(:))) > 1e-9
    error('steps:A', 'the draw of A is off by %g', max(abs(got.A(:) - want(:))));
  end
end

function check_drifting_A_step()
  % The drifting rows of A_t: each row's path (a_i,0, ..., a_i,T) as least
  % squares on the observations scaled by 1/sqrt(h_it), stacked on the
  % prior of a_i,0 and the T steps (each with covariance S_i) written as
  % pseudo-observations, drawn as mu + R\z with R'*R = M'*M (dense here);
  % then S_i from its inverse-Wishart as TVP_DRAW_IW draws it. n = 3 for
  % rows of one and of two free elements.
  rng(13);
  data = cumsum(randn(9, 3)) * 0.3;
  d = tvp_var_data(data, 1);
  T = d.T;
  settings = tvp_var_settings('model', 'sv', 'drifting_A', true);
  prior.a0 = {[], 0.3, [-0.2; 0.5]};
  prior.Va0 = {[], 0.5, [0.4 0.1; 0.1 0.3]};
  prior.S_A = {[], 0.02, [0.03 0.01; 0.01 0.02]};
  prior.nu_A = [1; 4; 5];
  state.beta = 0.2 * randn(d.K, T);
  state.logh = 0.5 * randn(3, T);
  state.A = repmat(eye(3), [1 1 T]);
  state.S = [0.01; 0.02; 0.005; 0.005; 0.03];   % S_1, then S_2 column-major
  seed = 401;
  cursor = stream_cursor(seed, 32 * 8);
  tvp_normals(1, 1, seed);
  [~, cursor] = stream_take(cursor, 1, 1);
  got = tvp_step_A_drift(state, d, prior, settings);
  E = zeros(3, T);
  for t = 1:T
    E(:, t) = d.Y(:, t) - d.Z(:, :, t)' * state.beta(:, t);
  end
  want_A = repmat(eye(3), [1 1 T]);
  want_S = zeros(5, 1);
  at = 0;
  for i = 2:3
    m = i - 1;
    S = reshape(state.S(at + (1:m^2)), m, m);
    R0 = chol(inv(prior.Va0{i}));
    RS = chol(inv(S));
    M = zeros(0, m * (T + 1));
    rhs = zeros(0, 1);
    M(end + (1:m), 1:m) = R0;                               % a_i,0 about a0
    rhs(end + (1:m), 1) = R0 * prior.a0{i};
    for t = 1:T
      step = zeros(m, m * (T + 1));                         % a_i,t - a_i,t-1, covariance S
      step(:, (t - 1) * m + (1:m)) = -RS;
      step(:, t * m + (1:m)) = RS;
      M(end + (1:m), :) = step;
      rhs(end + (1:m), 1) = 0;
      sd = exp(state.logh(i, t) / 2);                      % e_it = x_t'*a_i,t + eps
      row = zeros(1, m * (T + 1));
      row(t * m + (1:m)) = -E(1:m, t)' / sd;
      M(end + 1, :) = row;
      rhs(end + 1, 1) = E(i, t) / sd;
    end
    mu = M \ rhs;
    [z, cursor] = stream_take(cursor, m * (T + 1), 1);
    path = reshape(mu + chol(M' * M) \ z, m, T + 1);
    want_A(i, 1:m, :) = reshape(path(:, 2:end), 1, m, T);
    D = diff(path, 1, 2);
    Ls = chol(prior.S_A{i} + D * D', 'lower');
    [xi, cursor] = stream_take(cursor, m, prior.nu_A(i) + T);
    G = Ls / chol(xi * xi');
    X = G * G';
    want_S(at + (1:m^2)) = X(:);
    at = at + m^2;
  end
  if max(abs(got.A(:) - want_A(:))) > 1e-9 || max(abs(got.S - want_S)) > 1e-9
    error('steps:driftingA', 'the draw of A_t is off by %g, of S by %g', max(abs(got.A(:) - want_A(:))), ...
          max(abs(got.S - want_S)));
  end
end

function check_coefficient_vol_step()
  % With drifting coefficient variances the step hands z_t = B*(beta_t -
  % beta_(t-1)), t = 1..T, to the log-volatility step with the v prior:
  % the same draw as tvp_draw_logvol on those increments.
  [d, prior, settings, state] = small_model('homoskedastic', true);
  tvp_normals(1, 1, 500);
  got = tvp_step_coef_vol(state, d, prior, settings);
  z = zeros(d.K, d.T);
  previous = state.beta0;
  for t = 1:d.T
    z(:, t) = prior.B * (state.beta(:, t) - previous);
    previous = state.beta(:, t);
  end
  vp = struct('mean', prior.logv_mean, 'var', prior.logv_var, 'S', prior.S_Wv, 'nu', prior.nu_Wv);
  tvp_normals(1, 1, 500);
  [logv, logv0, Wv] = tvp_draw_logvol(z, state.logv, state.Wv, vp, settings.mix, settings.offset);
  if max(abs(got.logv(:) - logv(:))) > 1e-9 || max(abs(got.logv0 - logv0)) > 1e-9 || ...
     max(abs(got.Wv - Wv) ./ Wv) > 1e-9
    error('steps:coefficientVol', 'the drifting variances are not the log-volatility step''s');
  end
end
