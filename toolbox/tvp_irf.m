function irf = tvp_irf(post, dates, horizon, varargin)
%TVP_IRF  Impulse responses at chosen dates, recursive identification.
%   irf = tvp_irf(post, dates, horizon)
%   irf = tvp_irf(post, dates, horizon, 'bands', [0.16 0.84], 'shock_size', 'sd')
%
%   post is the output of TVP_VAR (with beta and, for 'sv', A and logh, for
%   'homoskedastic', Sigma stored); dates are among post.dates. At each date
%   t and for each kept draw, the VAR of that period, y = c_t +
%   sum_l A_l,t*y(-l) + e with cov(e) = Sigma_t, is identified recursively:
%   the shocks are e = P_t*w with P_t the lower Cholesky factor of Sigma_t
%   (for 'sv' P_t = inv(A)*diag(sqrt(h_t)), since inv(A) is unit lower
%   triangular; with 'drifting_A' the A_t of the date), so the variables'
%   order is the order of the shocks. With
%   Psi_0 = I and Psi_s = sum_(l=1..min(s,p)) A_l,t*Psi_(s-l), the
%   response of the variables at horizon s to the shocks is Psi_s*P_t.
%   The coefficients are those of the date, held fixed over the horizon.
%
%   Options:
%     'bands'       the probabilities of the band [0.16 0.84]
%     'shock_size'  'sd' (a one standard deviation shock, default) or
%                   'unit' (a shock that moves its own variable by 1 on
%                   impact)
%
%   Output struct:
%     draws   n x n x (horizon+1) x numel(dates) x N: draws(i, j, s+1, d, :)
%             is the response of variable i to shock j, s periods after
%             the shock, at dates(d)
%     median, lo, hi   n x n x (horizon+1) x numel(dates): the posterior
%             median and band
%     dates, periods (their indices in post.dates), horizon, bands,
%             names, shock_size
%
%   See also TVP_VAR, TVP_PLOT_IRF, TVP_FEVD, TVP_HISTORICAL.

  opt = tvp_options(struct('bands', [0.16 0.84], 'shock_size', 'sd'), varargin, 'tvp_irf');
  if ~any(strcmp(opt.shock_size, {'sd', 'unit'}))
    error('tvp_irf:badOption', 'shock_size is ''sd'' or ''unit''');
  end
  if ~isscalar(horizon) || horizon < 0 || horizon ~= round(horizon)
    error('tvp_irf:badHorizon', 'the horizon must be a whole number of at least 0');
  end
  sv = strcmp(post.settings.model, 'sv');
  needed = {'beta'};
  if sv
    needed = [needed, {'A', 'logh'}];
  else
    needed = [needed, {'Sigma'}];
  end
  missing = needed(~isfield(post, needed));
  if ~isempty(missing)
    error('tvp_irf:notStored', 'the draws of %s were not stored', strjoin(missing, ', '));
  end
  periods = zeros(1, numel(dates));
  for k = 1:numel(dates)
    hit = find(abs(post.dates - dates(k)) < 1e-9, 1);
    if isempty(hit)
      error('tvp_irf:badDate', 'the date %g is not one of the sample''s (%g to %g)', ...
            dates(k), post.dates(1), post.dates(end));
    end
    periods(k) = hit;
  end
  n = post.d.n;
  p = post.d.p;
  N = size(post.beta, 3);
  H = horizon + 1;
  draws = zeros(n, n, H, numel(periods), N);
  for k = 1:numel(periods)
    t = periods(k);
    [~, Alag] = tvp_var_coefficients(reshape(post.beta(:, t, :), post.d.K, N), n, p);
    for j = 1:N
      if sv
        P = tvp_relations(post, t, j) \ diag(exp(post.logh(:, t, j) / 2));
      else
        P = chol(post.Sigma(:, :, j), 'lower');
      end
      if strcmp(opt.shock_size, 'unit')
        P = bsxfun(@rdivide, P, diag(P)');
      end
      Psi = zeros(n, n, H);
      Psi(:, :, 1) = eye(n);
      for s = 2:H
        for l = 1:min(s - 1, p)
          Psi(:, :, s) = Psi(:, :, s) + Alag(:, :, l, j) * Psi(:, :, s - l);
        end
      end
      for s = 1:H
        draws(:, :, s, k, j) = Psi(:, :, s) * P;
      end
    end
  end
  irf.draws = draws;
  irf.median = tvp_quantiles(draws, 0.5, 5);
  band = tvp_quantiles(draws, opt.bands(:)', 5);
  irf.lo = band(:, :, :, :, 1);
  irf.hi = band(:, :, :, :, end);
  irf.dates = dates(:)';
  irf.periods = periods;
  irf.horizon = horizon;
  irf.bands = opt.bands;
  irf.names = post.names;
  irf.shock_size = opt.shock_size;
end
