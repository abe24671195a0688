function hd = tvp_historical(post, varargin)
%TVP_HISTORICAL  Historical decomposition of each variable into its shocks.
%   hd = tvp_historical(post)
%   hd = tvp_historical(post, 'bands', [0.16 0.84])
%
%   post is the output of TVP_VAR (beta and, for 'sv', A and logh, for
%   'homoskedastic', Sigma stored). For each kept draw, the residuals
%   e_t = y_t - c_t - sum_l A_l,t*y_(t-l) of periods 1..T with the draw's
%   coefficients of each period are split into shocks identified as TVP_IRF
%   identifies them, e_t = P_t*w_t, P_t the lower Cholesky factor of
%   Sigma_t (for 'sv' inv(A)*diag(sqrt(h_t)), with 'drifting_A' the A_t of
%   the period). Through the VAR of each period,
%     y_t = D_t + sum_k C_t(:, k)
%     D_t = c_t + sum_l A_l,t*D_(t-l),   D = the data in the presample
%     C_t(:, k) = sum_l A_l,t*C_(t-l)(:, k) + P_t(:, k)*w_kt,   C = 0 in the presample
%   D_t is the deterministic part (the intercepts and the presample's
%   values carried forward) and C_t(:, k) the contribution of the shocks k
%   up to t; for each draw they sum back to the data (to rounding).
%
%   Options: 'bands', the probabilities of the band [0.16 0.84].
%
%   Output struct:
%     contributions  n x n x T x N: contributions(i, k, t, j) is shock k's
%                    part of variable i at period t in draw j
%     deterministic  n x T x N
%     shocks         n x T x N, the identified shocks w_t (unit variance)
%     median, lo, hi           n x n x T, of the contributions
%     deterministic_median, deterministic_lo, deterministic_hi   n x T
%     data (n x T, post.d.Y), dates, bands, names
%
%   The draws are worked all at once, period by period.
%
%   Errors: tvp_historical:notStored, tvp_historical:badOption.
%
%   See also TVP_FEVD, TVP_IRF, TVP_PLOT_HISTORICAL.

  opt = tvp_options(struct('bands', [0.16 0.84]), varargin, 'tvp_historical');
  sv = strcmp(post.settings.model, 'sv');
  needed = {'beta'};
  if sv
    needed = [needed, {'A', 'logh'}];
  else
    needed = [needed, {'Sigma'}];
  end
  missing = needed(~isfield(post, needed));
  if ~isempty(missing)
    error('tvp_historical:notStored', 'the draws of %s were not stored', strjoin(missing, ', '));
  end
  d = post.d;
  n = d.n;
  p = d.p;
  k = d.k;
  T = d.T;
  N = size(post.beta, 3);

  % The impact matrix without the scale of the period, M (n x n x N):
  % inv(A) for 'sv', so P_t = M*diag(sqrt(h_t)) (inv(A_t) of each period
  % with drifting A_t); chol(Sigma) otherwise.
  drifting = sv && isfield(post.settings, 'drifting_A') && post.settings.drifting_A;
  M = impact(post, sv, 1, n, N);
  % Presample: column l of X(1, :) lags is y_(1-l) (the regressors of
  % period 1 are [1, y_0', ..., y_(1-p)']).
  presample = reshape(d.X(1, 2:end), n, p);
  Dlags = repmat(reshape(presample, n * p, 1), 1, N);     % [D_(t-1); ...; D_(t-p)], n*p x N
  Clags = zeros(n * p, n, N);                              % the same for each shock's part
  contributions = zeros(n, n, T, N);
  deterministic = zeros(n, T, N);
  shocks = zeros(n, T, N);
  for t = 1:T
    if drifting && t > 1
      M = impact(post, sv, t, n, N);
    end
    Bt = reshape(post.beta(:, t, :), k, n, N);           % Bt(:, i, j): equation i of draw j
    e = bsxfun(@minus, d.Y(:, t), reshape(d.X(t, :) * reshape(Bt, k, n * N), n, N));
    u = zeros(n, N);                                      % u(:, j) = M_j \ e(:, j), M_j lower triangular
    for i = 1:n
      rest = e(i, :);
      for m = 1:i - 1
        rest = rest - reshape(M(i, m, :), 1, N) .* u(m, :);
      end
      u(i, :) = rest ./ reshape(M(i, i, :), 1, N);
    end
    D = var_step([ones(1, N); Dlags], Bt);
    C = zeros(n, n, N);
    for s = 1:n
      % The impact of shock s, M(:, s)*u_s = P_t(:, s)*w_st.
      C(:, s, :) = reshape(var_step([zeros(1, N); reshape(Clags(:, s, :), n * p, N)], Bt), n, 1, N) + ...
                   bsxfun(@times, M(:, s, :), reshape(u(s, :), 1, 1, N));
    end
    deterministic(:, t, :) = reshape(D, n, 1, N);
    contributions(:, :, t, :) = reshape(C, n, n, 1, N);
    if sv
      shocks(:, t, :) = reshape(u .* exp(-reshape(post.logh(:, t, :), n, N) / 2), n, 1, N);
    else
      shocks(:, t, :) = reshape(u, n, 1, N);
    end
    if p > 0
      Dlags = [D; Dlags(1:end - n, :)];
      Clags = [C; Clags(1:end - n, :, :)];
    end
  end
  hd.contributions = contributions;
  hd.deterministic = deterministic;
  hd.shocks = shocks;
  hd.median = tvp_quantiles(contributions, 0.5, 4);
  band = tvp_quantiles(contributions, opt.bands(:)', 4);
  hd.lo = band(:, :, :, 1);
  hd.hi = band(:, :, :, end);
  hd.deterministic_median = tvp_quantiles(deterministic, 0.5, 3);
  band = tvp_quantiles(deterministic, opt.bands(:)', 3);
  hd.deterministic_lo = band(:, :, 1);
  hd.deterministic_hi = band(:, :, end);
  hd.data = d.Y;
  hd.dates = post.dates;
  hd.bands = opt.bands;
  hd.names = post.names;
end

function M = impact(post, sv, t, n, N)
  M = zeros(n, n, N);
  for j = 1:N
    if sv
      M(:, :, j) = tvp_relations(post, t, j) \ eye(n);
    else
      M(:, :, j) = chol(post.Sigma(:, :, j), 'lower');
    end
  end
end

function y = var_step(x, Bt)
  % y(:, j) = Bt(:, :, j)'*x(:, j) for every draw j: x is k x N, Bt k x n x N.
  [k, n, N] = size(Bt);
  y = reshape(sum(bsxfun(@times, reshape(x, k, 1, N), Bt), 1), n, N);
end
