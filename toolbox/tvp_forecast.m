function fc = tvp_forecast(post, h, varargin)
%TVP_FORECAST  Predictive draws of y_(T+1)..y_(T+h) from the draws of TVP_VAR.
%   fc = tvp_forecast(post, h)
%   fc = tvp_forecast(post, h, 'paths', 10, 'hold', true, 'seed', 7, ...)
%   fc = tvp_forecast(post, h, 'conditions', C)
%   fc = tvp_forecast(post, h, 'realised', Yr)
%
%   post is the output of TVP_VAR with beta and, for 'sv', A, logh and W,
%   for 'homoskedastic', Sigma stored (and Q, unless 'hold'; with
%   'drifting_A' also S, unless 'hold'; with 'coefficient_sv' logv and Wv
%   in place of Q, unless 'hold'). For each kept draw, 'paths' paths
%   of the next h periods are simulated by TVPFORECAST from the draw's
%   state at the last period T: the coefficients drift by their random walk
%   with the draw's Q and the log-volatilities by theirs with its W, over
%   the horizon, and the shocks are those of the period (A is constant in
%   the model; with 'drifting_A', each free row of A_t drifts from the
%   draw's A_T by its random walk with the draw's S_i, TVPFORECAST's model
%   2). With 'hold', true, the coefficients, the volatilities and A stay at
%   their period-T values (for 'drifting_A', the same draws as the model
%   with a constant A at A_T).
%
%   Conditional forecasts (Waggoner and Zha 1999): 'conditions' is an
%   h x n matrix, C(s, i) the value that variable i takes at T+s, NaN where
%   it is free. The coefficients and the covariance of each draw are held
%   at period T; with stacked shocks e of the h periods, y = mu + R*e, the
%   draws are from the distribution of y given that the conditioned
%   elements equal C: each unconditional draw y0 of that draw's model is
%   moved to y0 + Omega(:, c)*(Omega(c, c) \ (C(c) - y0(c))), Omega = R*R'
%   the stacked covariance, which is the draw's Gaussian conditional
%   distribution; the conditioned elements are then C exactly (they differ
%   from the formula's result only by rounding).
%
%   Log predictive densities: 'realised' is an h x n matrix of realised
%   values (NaN where unknown). With 'hold', the h-step predictive of each
%   draw is Gaussian, with the mean and covariance of the VAR of period T
%   (exact); drifting, each path's density of y_(T+s) is the Gaussian of its
%   step s given the path before it (its drawn coefficients and volatility
%   and its earlier values), whose average over the paths is an unbiased
%   estimate of the predictive density (with 'drifting_A' the covariance of
%   step s is that of the path's A_(T+s); with 'coefficient_sv' the mean is
%   that of the path's drifted coefficients). The score is the log of the average
%   of these densities
%   over draws and paths, summed in logs (log-sum-exp): fc.log_score.marginal
%   (n x h, one variable at a time) and fc.log_score.joint (1 x h, all n).
%   NaN where a realised value is NaN. Not with 'conditions'.
%
%   Options (defaults in brackets):
%     'paths'       paths per draw [1]
%     'hold'        hold coefficients and volatilities at period T [false]
%     'seed'        seed of the simulation [2026]
%     'quantiles'   probabilities of fc.quantiles [0.05 0.16 0.5 0.84 0.95]
%     'conditions'  h x n, NaN where free [none]
%     'realised'    h x n, NaN where unknown [none]
%
%   Output struct:
%     draws      n x h x N x paths: draws(:, s, j, m) is y_(T+s) of path m
%                of draw j
%     mean       n x h, the mean of the draws
%     quantiles  n x h x numel(probs), the draws' quantiles (TVP_QUANTILES)
%     probs, horizon, paths, hold, conditions (h x n or []), names,
%     history (n x T, post.d.Y), dates (post.dates), log_score (with
%     'realised')
%
%   With 'coefficient_sv' (Q_t = inv(B)*diag(v_t)*inv(B)', B = post.prior.B)
%   the coefficients' variances drift too: each step moves log v from the
%   draw's logv(:, T) by its random walk with the draw's Wv, then beta by
%   inv(B)*(exp(log v/2).*z) (TVPFORECAST's B, logv and Wv); Q is then
%   neither needed nor read. This composes with either measurement model and
%   with 'drifting_A'. With 'hold' the coefficients stay at beta_T as for the
%   other models. Conditional forecasts hold every draw at period T (A at
%   A_T with 'drifting_A', beta at beta_T with 'coefficient_sv', too).
%
%   Errors: tvp_forecast:badHorizon, tvp_forecast:notStored,
%   tvp_forecast:badConditions, tvp_forecast:badRealised,
%   tvp_forecast:badOption, and those of TVPFORECAST.
%
%   Example:
%     fc = tvp_forecast(post, 8, 'paths', 5);
%     tvp_plot_forecast('forecast.png', fc);
%
%   See also TVP_VAR, TVP_PLOT_FORECAST, TVP_FORECAST_STUDY, TVPFORECAST.

  opt = tvp_options(struct('paths', 1, 'hold', false, 'seed', 2026, ...
                           'quantiles', [0.05 0.16 0.5 0.84 0.95], 'conditions', [], 'realised', []), ...
                    varargin, 'tvp_forecast');
  whole = @(x) isscalar(x) && isnumeric(x) && isreal(x) && x == round(x) && isfinite(x);
  if ~whole(h) || h < 1
    error('tvp_forecast:badHorizon', 'the horizon must be a whole number of at least 1');
  end
  if ~whole(opt.paths) || opt.paths < 1
    error('tvp_forecast:badOption', 'paths must be a whole number of at least 1');
  end
  if ~isscalar(opt.hold) || ~(islogical(opt.hold) || isnumeric(opt.hold))
    error('tvp_forecast:badOption', 'hold must be true or false');
  end
  n = post.d.n;
  p = post.d.p;
  T = post.d.T;
  conditioned = ~isempty(opt.conditions);
  scored = ~isempty(opt.realised);
  hold_state = logical(opt.hold) || conditioned;
  if conditioned && scored
    error('tvp_forecast:badOption', 'realised and conditions together: score the unconditional forecast');
  end
  check_targets(opt.conditions, h, n, 'tvp_forecast:badConditions', 'conditions');
  check_targets(opt.realised, h, n, 'tvp_forecast:badRealised', 'realised');
  if conditioned && all(isnan(opt.conditions(:)))
    error('tvp_forecast:badConditions', 'conditions has no condition (every element NaN)');
  end

  sv = strcmp(post.settings.model, 'sv');
  drifting_A = sv && isfield(post.settings, 'drifting_A') && post.settings.drifting_A;
  coefficient_sv = isfield(post.settings, 'coefficient_sv') && post.settings.coefficient_sv;
  varying = coefficient_sv && ~hold_state;   % the coefficients' variances drift
  needed = {'beta'};
  if varying
    needed = [needed, {'logv', 'Wv'}];
  elseif ~hold_state
    needed{end + 1} = 'Q';
  end
  if sv
    needed = [needed, {'A', 'logh'}];
    if ~hold_state
      needed{end + 1} = 'W';
      if drifting_A
        needed{end + 1} = 'S';
      end
    end
  else
    needed{end + 1} = 'Sigma';
  end
  missing = needed(~isfield(post, needed));
  if ~isempty(missing)
    error('tvp_forecast:notStored', 'the draws of %s were not stored', strjoin(missing, ', '));
  end

  N = size(post.beta, 3);
  K = post.d.K;
  M = opt.paths;
  beta = reshape(post.beta(:, T, :), K, N);
  Q = [];
  if ~hold_state && ~varying
    Q = post.Q;
  end
  logh = [];
  W = [];
  model = int32(sv);
  drifting_steps = {};                       % SA, TVPFORECAST's 15th input (and B, logv, Wv)
  if sv
    S = post.A;
    if drifting_A
      model = int32(2);
      S = reshape(post.A(:, :, T, :), n, n, N);    % A_T of each draw
      if ~hold_state
        drifting_steps = {reshape(post.S, [], N)};  % the blocks S_i of each draw, packed
      end
    end
    logh = reshape(post.logh(:, T, :), n, N);
    if ~hold_state
      W = post.W;
    end
  else
    S = post.Sigma;
  end
  if varying                                 % B, log v_T and Wv after SA: TVPFORECAST's 16th to 18th inputs
    if isempty(drifting_steps)
      drifting_steps = {[]};
    end
    drifting_steps = [drifting_steps, {post.prior.B, reshape(post.logv(:, T, :), K, N), reshape(post.Wv, K, N)}];
  end
  lags = zeros(n, p);                        % column l is y_(T+1-l)
  if p > 0
    lags(:, 1) = post.d.Y(:, T);
    for l = 2:p                              % lag l-1 of period T: X(T, 1 + (l-2)*n + (1:n))
      lags(:, l) = post.d.X(T, 1 + (l - 2) * n + (1:n))';
    end
  end
  path_A = [];
  if scored && ~hold_state && drifting_A     % each step's A_(T+s), for the path scores
    [Y, cond_mean, path_logh, path_A] = tvpforecast(beta, Q, S, logh, W, lags, int32(n), int32(p), int32(N), ...
                                                    int32(h), int32(M), model, int32(hold_state), opt.seed, ...
                                                    drifting_steps{:});
  else
    [Y, cond_mean, path_logh] = tvpforecast(beta, Q, S, logh, W, lags, int32(n), int32(p), int32(N), ...
                                            int32(h), int32(M), model, int32(hold_state), opt.seed, ...
                                            drifting_steps{:});
  end
  draws = reshape(Y, n, h, N, M);            % slice j + N*(m-1) is path m of draw j

  if conditioned || (scored && hold_state)
    Sigmas = covariances(post, sv, T, n, N);
    Bt = reshape(beta, post.d.k, n, N);
  end
  if conditioned
    c = find(~isnan(opt.conditions'));       % stacked index i + n*(s-1), C' column-major
    target = reshape(opt.conditions', [], 1);
    for j = 1:N
      [~, Omega] = held_moments(Bt(:, :, j), Sigmas(:, :, j), lags, n, p, h);
      G = Omega(:, c) / Omega(c, c);
      for m = 1:M
        y0 = reshape(draws(:, :, j, m), [], 1);
        y = y0 + G * (target(c) - y0(c));
        y(c) = target(c);
        draws(:, :, j, m) = reshape(y, n, h);
      end
    end
  end

  fc.draws = draws;
  flat = reshape(draws, n, h, N * M);
  fc.mean = mean(flat, 3);
  fc.quantiles = tvp_quantiles(flat, opt.quantiles(:)', 3);
  fc.probs = opt.quantiles(:)';
  fc.horizon = h;
  fc.paths = M;
  fc.hold = hold_state;
  fc.conditions = opt.conditions;
  fc.names = post.names;
  fc.history = post.d.Y;
  fc.dates = post.dates;
  if scored
    realised = opt.realised';                % n x h
    if hold_state
      fc.log_score = held_scores(Bt, Sigmas, lags, n, p, h, N, realised);
    else
      fc.log_score = path_scores(cond_mean, path_logh, path_A, post, sv, n, h, N, M, realised);
    end
  end
end

function check_targets(x, h, n, id, name)
  if isempty(x)
    return;
  end
  if ~isnumeric(x) || ~isreal(x) || ~isequal(size(x), [h n]) || any(isinf(x(:)))
    error(id, '%s must be a real h x n = %d x %d matrix, NaN where free', name, h, n);
  end
end

function Sigmas = covariances(post, sv, T, n, N)
  % Sigma_T of each draw: Sigma, or inv(A)*diag(h_T)*inv(A)'.
  if ~sv
    Sigmas = post.Sigma;
    return;
  end
  Sigmas = zeros(n, n, N);
  for j = 1:N
    P = tvp_relations(post, T, j) \ diag(exp(post.logh(:, T, j) / 2));
    Sigmas(:, :, j) = P * P';
  end
end

function [mu, Omega] = held_moments(B, Sigma, lags, n, p, h)
  % The h-step predictive of the VAR y = B'*x + e, cov(e) = Sigma, from
  % the lags: mu (n x h) the means, Omega (n*h x n*h) the covariance of the
  % stacked y_(T+1..T+h), element (i + n*(s-1), i2 + n*(t-1)) that of
  % y_i,T+s and y_i2,T+t. With Psi_0 = I, Psi_s = sum_l A_l*Psi_(s-l),
  % y_(T+s) - mu_s = sum_(r=1..s) Psi_(s-r)*e_r.
  A = zeros(n, n, max(p, 1));
  for l = 1:p
    A(:, :, l) = B(1 + (l - 1) * n + (1:n), :)';
  end
  c = B(1, :)';
  mu = zeros(n, h);
  window = lags;
  for s = 1:h
    m = c;
    for l = 1:p
      m = m + A(:, :, l) * window(:, l);
    end
    mu(:, s) = m;
    if p > 0
      window = [m, window(:, 1:end - 1)];
    end
  end
  Psi = zeros(n, n, h);
  Psi(:, :, 1) = eye(n);
  for s = 2:h
    for l = 1:min(s - 1, p)
      Psi(:, :, s) = Psi(:, :, s) + A(:, :, l) * Psi(:, :, s - l);
    end
  end
  R = zeros(n * h, n * h);                   % block (s, r) = Psi_(s-r), r <= s
  for s = 1:h
    for r = 1:s
      R((s - 1) * n + (1:n), (r - 1) * n + (1:n)) = Psi(:, :, s - r + 1);
    end
  end
  Sh = kron(eye(h), Sigma);
  Omega = R * Sh * R';
  Omega = (Omega + Omega') / 2;
end

function score = held_scores(Bt, Sigmas, lags, n, p, h, N, realised)
  % The mixture over draws of each draw's Gaussian h-step predictive.
  marginal = zeros(n, h, N);
  joint = zeros(1, h, N);
  for j = 1:N
    [mu, Omega] = held_moments(Bt(:, :, j), Sigmas(:, :, j), lags, n, p, h);
    for s = 1:h
      block = (s - 1) * n + (1:n);
      [marginal(:, s, j), joint(1, s, j)] = gaussian_logs(realised(:, s) - mu(:, s), Omega(block, block));
    end
  end
  score.marginal = log_mean_exp(marginal, 3);
  score.joint = log_mean_exp(joint, 3);
end

function score = path_scores(cond_mean, path_logh, path_A, post, sv, n, h, N, M, realised)
  % The mixture over draws and paths of each step's Gaussian given the
  % path before it: mean cond_mean, covariance Sigma or
  % inv(A)*diag(exp(logh_(T+s)))*inv(A)', A the path's A_(T+s) (path_A,
  % drifting A_t) or the draw's A_T.
  marginal = zeros(n, h, N * M);
  joint = zeros(1, h, N * M);
  for q = 1:N * M
    j = mod(q - 1, N) + 1;                   % slice j + N*(m-1)
    for s = 1:h
      if ~isempty(path_A)
        P = path_A(:, :, s, q) \ diag(exp(path_logh(:, s, q) / 2));
        Sigma = P * P';
      elseif sv
        P = tvp_relations(post, post.d.T, j) \ diag(exp(path_logh(:, s, q) / 2));
        Sigma = P * P';
      else
        Sigma = post.Sigma(:, :, j);
      end
      [marginal(:, s, q), joint(1, s, q)] = gaussian_logs(realised(:, s) - cond_mean(:, s, q), Sigma);
    end
  end
  score.marginal = log_mean_exp(marginal, 3);
  score.joint = log_mean_exp(joint, 3);
end

function [marginal, joint] = gaussian_logs(r, Sigma)
  % Log densities of the residual r under N(0, Sigma): each element alone,
  % and all jointly (NaN if any element is NaN).
  v = diag(Sigma);
  marginal = -0.5 * (log(2 * pi) + log(v) + r .^ 2 ./ v);
  if any(isnan(r))
    joint = NaN;
    return;
  end
  L = chol(Sigma, 'lower');
  u = L \ r;
  joint = -0.5 * (numel(r) * log(2 * pi) + 2 * sum(log(diag(L))) + u' * u);
end

function y = log_mean_exp(x, dim)
  % log(mean(exp(x), dim)) without overflow or underflow: the largest term
  % taken out first. NaN stays NaN.
  top = max(x, [], dim);
  safe = top;
  safe(~isfinite(safe)) = 0;
  y = safe + log(mean(exp(bsxfun(@minus, x, safe)), dim));
  y(isnan(top)) = NaN;
end
