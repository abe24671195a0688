function varargout = tvp_gibbs_demo(varargin)
%TVP_GIBBS_DEMO  A whole Gibbs sampler of a homoskedastic TVP-VAR on simulated data.
%   tvp_gibbs_demo()
%   out = tvp_gibbs_demo('sweeps', 2000, 'burnin', 500, 'seed', 2026, ...
%                        'output', 'paths.png')
%
%   Simulates a VAR with n = 3 variables, p = 2 lags and T periods whose
%   coefficients drift slowly along known paths, then runs a Gibbs sampler of
%   the homoskedastic TVP-VAR
%     beta_t = beta_(t-1) + u_t,    u_t ~ N(0, Q)
%     y_t    = Z_t'*beta_t + e_t,   e_t ~ N(0, Sigma)
%   with K = n*(n*p + 1) = 21 coefficients per period. Each sweep draws
%     1. the whole path beta_1..beta_T given Q and Sigma: TRAMID filters
%        forward, QUORVEL samples backwards;
%     2. Q given the path, from its conditional inverse-Wishart posterior;
%     3. Sigma given the path, from its conditional inverse-Wishart posterior.
%   It prints its progress, then the posterior mean path against the truth,
%   the posterior mean of Sigma and how often the sampler's Cholesky factors
%   needed the jitter, and writes a PNG of four coefficient paths: the truth,
%   the posterior mean and the 90% band.
%
%   Options (name, value pairs):
%     'sweeps'   number of sweeps (default 2000)
%     'burnin'   sweeps discarded before averaging (default 500)
%     'seed'     seed of every deviate of the run (default 2026)
%     'T'        number of periods of the simulated sample (default 200)
%     'output'   file name of the PNG (its folder is created; '' writes no
%                plot). By default the plot goes to a new temporary folder,
%                whose name is printed: nothing is written where you are
%                unless you ask for it.
%     'every'    progress line every so many sweeps (default sweeps/10;
%                0 prints no progress lines, the summary still)
%     'quiet'    true prints nothing at all (default false)
%     'sampler'  how the path is drawn: 'quorvel' (default: TRAMID filters,
%                QUORVEL samples backwards) or 'tramsim' (the simulation
%                smoother: the same distribution, faster; its own stream,
%                seeded from 'seed' + 1 at the first sweep)
%
%   Every deviate, of the simulated data as of the sampler, comes from the
%   one stream of QUORVEL, seeded once at the start (TVP_NORMALS): the run
%   draws the same deviates in Octave and MATLAB on any machine.
%
%   The output struct, when asked for, holds the truth, the posterior mean
%   path and band, the errors, the posterior means of Sigma and Q, the jitter
%   counts, the time taken and the name of the plot.
%
%   The plot is drawn by TVP_PLOT_PATHS of the toolbox (toolbox/ in the
%   sources), which must be on the path too.
%
%   See also TRAMID, QUORVEL, TVP_NORMALS, TVP_DRAW_IW, TVP_LDL_FACTORS,
%   TVP_PLOT_PATHS, TVP_US_EXAMPLE.

  opt = struct('sweeps', 2000, 'burnin', 500, 'seed', 2026, 'T', 200, ...
               'output', [], 'every', [], 'quiet', false, 'sampler', 'quorvel');
  opt = parse_options(opt, varargin);
  % Not given: a temporary folder, never the current one. '' (which isequal
  % takes for []) writes no plot.
  if isnumeric(opt.output) && isempty(opt.output)
    opt.output = fullfile(tempname(), 'tvp_gibbs_demo.png');
  end
  if opt.quiet
    opt.every = 0;
  end
  say = @(varargin) print_unless(opt.quiet, varargin{:});
  if isempty(opt.every)
    opt.every = max(1, round(opt.sweeps / 10));
  end
  if opt.burnin < 0 || opt.burnin >= opt.sweeps
    error('tvp_gibbs_demo:badBurnin', ...
          'burn-in must be at least 0 and less than the %d sweeps', opt.sweeps);
  end
  if opt.T < 10
    error('tvp_gibbs_demo:badT', 'T must be at least 10, not %g', opt.T);
  end
  if ~ischar(opt.sampler) || ~any(strcmp(opt.sampler, {'quorvel', 'tramsim'}))
    error('tvp_gibbs_demo:badSampler', 'the sampler is ''quorvel'' or ''tramsim''');
  end

  n = 3;
  p = 2;
  T = opt.T;
  K = n * (n * p + 1);
  Ti = int32(T);
  ni = int32(n);
  pi32 = int32(p);

  say('TVP-VAR Gibbs sampler: n = %d, p = %d, T = %d, K = %d coefficients per period\n', ...
          n, p, T, K);
  say('%d sweeps, %d burn-in, seed %d\n', opt.sweeps, opt.burnin, opt.seed);

  % ---- Simulated data -------------------------------------------------
  % Seed the one stream of the whole run (the call takes one block of
  % deviates and drops it); every later draw continues the stream.
  tvp_normals(1, 1, opt.seed);
  [beta_true, Sigma_true, names, shown] = true_model(T, n, p);
  [Y, Z] = simulate(beta_true, Sigma_true, n, p);

  % ---- Priors (conjugate for the blocks they belong to) ----------------
  % beta_0 ~ N(b0, P0): zero mean, variance 4 per coefficient.
  % Q ~ IW(S_Q, nu_Q), nu_Q = 40, S_Q = nu_Q*q0^2*I with q0 = 0.01: worth
  %   40 periods of data, prior mean S_Q/(nu_Q - K - 1) = 2.2e-4*I, that is
  %   a step of about 0.015 per period in each coefficient.
  % Sigma ~ IW(S_S, nu_S), nu_S = n + 2, S_S = I: prior mean I, weak.
  b0 = zeros(K, 1);
  P0 = 4 * eye(K);
  nu_Q = 40;
  S_Q = nu_Q * 0.01^2 * eye(K);
  nu_S = n + 2;
  S_S = eye(n);

  % Starting values.
  Q = 0.01^2 * eye(K);
  Sigma = eye(n);

  keep = opt.sweeps - opt.burnin;
  draws = zeros(K, T, keep);
  Q_sum = zeros(K);
  Sigma_sum = zeros(n);
  jitter_sweeps = 0;
  jitter_periods = 0;
  jitter_max = 0;

  started = tic;
  for s = 1:opt.sweeps
    % 1. The coefficient path given Q and Sigma. Sigma enters the filter
    %    as R_t = inv(A)*diag(h)*inv(A)' with the same A and h in every
    %    period: Sigma = L*D*L' with L unit lower triangular gives
    %    A = inv(L), h = diag(D).
    [A, h] = tvp_ldl_factors(Sigma);
    H = repmat(h', T + 1, 1);          % row t+1 belongs to period t
    if strcmp(opt.sampler, 'tramsim')
      seed = {};
      if s == 1
        seed = {opt.seed + 1};   % a stream apart from the one the data came from
      end
      [B, ~, ~, jitter_P0, jitter_Q] = tramsim(Y, Z, Q, A, H, b0, P0, Ti, ni, pi32, seed{:});
      Jflag = double(jitter_P0 ~= 0 || jitter_Q ~= 0);   % one draw of the whole path
      Jval = max(jitter_P0, jitter_Q);
    else
      [Btt, Ptt, Ptt1] = tramid(Y, Z, Q, A, H, b0, P0, Ti, ni, pi32);
      [B, Jflag, Jval] = quorvel(Btt, Ptt, Ptt1, Ti, ni, pi32);
    end

    % 2. Q given the path: the T-1 increments beta_t - beta_(t-1).
    dB = diff(B, 1, 2);
    Q = tvp_draw_iw(S_Q + dB * dB', nu_Q + T - 1);

    % 3. Sigma given the path: the residuals y_t - Z_t'*beta_t.
    E = Y - fitted(Z, B);
    Sigma = tvp_draw_iw(S_S + E * E', nu_S + T);

    if any(Jflag)
      jitter_sweeps = jitter_sweeps + 1;
      jitter_periods = jitter_periods + sum(Jflag);
      jitter_max = max(jitter_max, max(Jval));
    end
    if s > opt.burnin
      draws(:, :, s - opt.burnin) = B;
      Q_sum = Q_sum + Q;
      Sigma_sum = Sigma_sum + Sigma;
    end
    if opt.every > 0 && (mod(s, opt.every) == 0 || s == opt.sweeps)
      say('  sweep %5d of %d  %7.1f s   trace(Q) %.2e   Sigma(1,1) %.3f\n', ...
              s, opt.sweeps, toc(started), trace(Q), Sigma(1, 1));
      tvp_flush();
    end
  end
  seconds = toc(started);

  % ---- Summary -----------------------------------------------------------
  beta_mean = mean(draws, 3);
  sorted = sort(draws, 3);
  beta_lo = sorted(:, :, quantile_index(keep, 0.05));
  beta_hi = sorted(:, :, quantile_index(keep, 0.95));
  clear sorted;
  mae = mean(abs(beta_mean(:) - beta_true(:)));
  prior_error = abs(repmat(b0, 1, T) - beta_true);
  mae_prior = mean(prior_error(:));
  inside = beta_true >= beta_lo & beta_true <= beta_hi;
  coverage = mean(inside(:));
  Sigma_mean = Sigma_sum / keep;
  Q_mean = Q_sum / keep;

  say('\nPosterior mean path against the truth (%d draws kept):\n', keep);
  say('  mean absolute error over all %d x %d coefficients: %.4f (prior mean: %.4f)\n', ...
          K, T, mae, mae_prior);
  say('  truth inside the 90%% band: %.1f%% of coefficients and periods\n', 100 * coverage);
  dates = unique([1, round(T / 2), T]);
  say('\n  %-18s %6s %8s %8s %8s %8s\n', 'coefficient', 'period', 'true', 'mean', '5%', '95%');
  for c = 1:numel(shown)
    k = shown(c);
    for t = dates
      row = [beta_true(k, t), beta_mean(k, t), beta_lo(k, t), beta_hi(k, t)];
      row = round(1000 * row) / 1000 + 0;    % + 0 turns -0 into 0
      say('  %-18s %6d %8.3f %8.3f %8.3f %8.3f\n', names{k}, t, row);
    end
  end
  say('\n  Sigma, true | posterior mean:\n');
  for i = 1:n
    say('   %s |%s\n', sprintf(' %7.3f', Sigma_true(i, :)), sprintf(' %7.3f', Sigma_mean(i, :)));
  end
  say('  posterior mean of Q: mean diagonal %.2e, largest diagonal %.2e\n', ...
          mean(diag(Q_mean)), max(diag(Q_mean)));
  say('\n  jitter needed in %d of %d sweeps, %d of %d period draws', ...
          jitter_sweeps, opt.sweeps, jitter_periods, opt.sweeps * T);
  if jitter_periods > 0
    say(' (largest jitter %.3g)', jitter_max);
  end
  say('\n  sampler time %.1f s, %.1f ms per sweep\n', seconds, 1000 * seconds / opt.sweeps);

  if ~isempty(opt.output)
    % Four coefficient paths: the truth, the posterior mean and the 90%
    % band, headless where need be (TVP_PLOT_PATHS, in the toolbox).
    tvp_plot_paths(opt.output, 1:T, beta_lo(shown, :), beta_mean(shown, :), beta_hi(shown, :), ...
                   names(shown), 'truth', beta_true(shown, :), ...
                   'legend', {'90% band', 'true', 'posterior mean'});
    say('  plot written to %s\n', opt.output);
  end

  if nargout > 0
    varargout{1} = struct('beta_true', beta_true, 'beta_mean', beta_mean, ...
      'beta_lo', beta_lo, 'beta_hi', beta_hi, 'mae', mae, 'mae_prior', mae_prior, ...
      'coverage', coverage, 'Sigma_true', Sigma_true, 'Sigma_mean', Sigma_mean, ...
      'Q_mean', Q_mean, 'jitter_sweeps', jitter_sweeps, ...
      'jitter_periods', jitter_periods, 'jitter_max', jitter_max, ...
      'seconds', seconds, 'shown', shown, 'output', opt.output);
    varargout{1}.names = names;
  end
end

function opt = parse_options(opt, args)
  if mod(numel(args), 2) ~= 0
    error('tvp_gibbs_demo:badOption', 'options come in name, value pairs');
  end
  for i = 1:2:numel(args)
    name = args{i};
    if ~ischar(name) || ~isfield(opt, name)
      error('tvp_gibbs_demo:badOption', 'unknown option %s', disp_name(name));
    end
    opt.(name) = args{i + 1};
  end
end

function s = disp_name(name)
  if ischar(name)
    s = ['''' name ''''];
  else
    s = ['of class ' class(name)];
  end
end

function [beta, Sigma, names, shown] = true_model(T, n, p)
  % The coefficients of period t as c_t (intercepts) and the lag matrices
  % A_1t, A_2t of y_t = c_t + A_1t*y_(t-1) + A_2t*y_(t-2) + e_t, stacked
  % into beta_t in the order of the regressors x_t = (1, y_(t-1)', y_(t-2)')'
  % of Z_t = kron(I_n, x_t): equation 1 first, within an equation the
  % intercept, then lag 1 of y_1..y_n, then lag 2. Row i of [c A_1 A_2] is
  % equation i, so beta_t = reshape([c A_1 A_2]', K, 1).
  %
  % Most coefficients stay at a stationary base; four drift smoothly over
  % the sample, and the companion matrix keeps every eigenvalue well inside
  % the unit circle in every period.
  c  = [0.2; 0.0; -0.2];
  A1 = [0.50 0.10 0.00
        0.00 0.40 0.10
        0.10 0.00 0.30];
  A2 = [-0.10 0.00 0.00
         0.00 0.10 0.00
         0.00 0.05 0.10];
  K = n * (n * p + 1);
  beta = zeros(K, T);
  biggest = 0;
  for t = 1:T
    s = (t - 1) / (T - 1);                 % 0 at the first period, 1 at the last
    ct = c;
    ct(2) = 1.0 * sin(pi * s);             % an intercept that rises and falls
    A1t = A1;
    A1t(1, 1) = 0.45 - 0.35 * cos(pi * s); % own lag of y1: 0.1 up to 0.8
    A1t(2, 1) = 0.40 * sin(2 * pi * s);    % y1 into y2: one full swing
    A1t(3, 3) = 0.70 - 0.70 * s;           % own lag of y3: 0.7 down to 0
    beta(:, t) = reshape([ct A1t A2]', K, 1);
    companion = [A1t A2; eye(n) zeros(n)];
    biggest = max(biggest, max(abs(eig(companion))));
  end
  if biggest >= 0.95
    error('tvp_gibbs_demo:notStationary', 'the true VAR is not stationary enough (%g)', biggest);
  end
  Sigma = [0.30 0.06 0.03
           0.06 0.20 0.04
           0.03 0.04 0.15];
  names = cell(K, 1);
  for i = 1:n
    for j = 1:(n * p + 1)
      k = (i - 1) * (n * p + 1) + j;
      if j == 1
        names{k} = sprintf('y%d: intercept', i);
      else
        lag = floor((j - 2) / n) + 1;
        v = j - 1 - (lag - 1) * n;
        names{k} = sprintf('y%d: y%d(t-%d)', i, v, lag);
      end
    end
  end
  % The four drifting coefficients.
  shown = [coefficient_index(1, 1, 1, n, p), coefficient_index(2, 0, 0, n, p), ...
           coefficient_index(2, 1, 1, n, p), coefficient_index(3, 3, 1, n, p)];
end

function k = coefficient_index(eq, v, lag, n, p)
  % Index in beta_t of the coefficient of y_v(t-lag) in equation eq; v = 0
  % (with lag 0) is the intercept.
  if v == 0
    k = (eq - 1) * (n * p + 1) + 1;
  else
    k = (eq - 1) * (n * p + 1) + 1 + (lag - 1) * n + v;
  end
end

function [Y, Z] = simulate(beta, Sigma, n, p)
  % y_t = c_t + sum_l A_lt*y_(t-l) + e_t, e_t ~ N(0, Sigma), written with the
  % lag matrices themselves rather than through Z_t, so that the sampler's
  % regressor layout is checked against an independent form of the model.
  % 100 periods with the coefficients of period 1 run in first, from zeros.
  T = size(beta, 2);
  K = size(beta, 1);
  lead = 100;
  Lc = chol(Sigma, 'lower');
  e = Lc * tvp_normals(n, lead + T);
  y = zeros(n, lead + T);
  for s = (p + 1):(lead + T)
    t = max(1, s - lead);
    coef = reshape(beta(:, t), n * p + 1, n)';   % row i: equation i
    ys = coef(:, 1);
    for l = 1:p
      ys = ys + coef(:, 1 + (l - 1) * n + (1:n)) * y(:, s - l);
    end
    y(:, s) = ys + e(:, s);
  end
  Y = y(:, lead + 1:end);
  Z = zeros(K, n, T);
  for t = 1:T
    x = [1; reshape(y(:, lead + t - (1:p)), n * p, 1)];   % 1, y_(t-1), ..., y_(t-p)
    Z(:, :, t) = kron(eye(n), x);
  end
end

function F = fitted(Z, B)
  % Column t is Z_t'*beta_t, formed from Z itself.
  [K, n, T] = size(Z);
  F = reshape(sum(bsxfun(@times, Z, reshape(B, K, 1, T)), 1), n, T);
end

function i = quantile_index(count, q)
  % Position of the q-quantile among count sorted draws (nearest rank).
  i = min(count, max(1, ceil(q * count)));
end

function print_unless(quiet, varargin)
  if ~quiet
    fprintf(varargin{:});
  end
end
