function fv = tvp_fevd(post, dates, horizon, varargin)
%TVP_FEVD  Forecast-error variance decompositions at chosen dates.
%   fv = tvp_fevd(post, dates, horizon)
%   fv = tvp_fevd(post, dates, horizon, 'bands', [0.16 0.84])
%
%   post is the output of TVP_VAR (beta and, for 'sv', A and logh, for
%   'homoskedastic', Sigma stored); dates are among post.dates. At each
%   date t and for each kept draw, the VAR of that period (its
%   coefficients and its covariance Sigma_t, held over the horizon) is
%   identified as TVP_IRF identifies it: recursively, e = P_t*w with P_t
%   the lower Cholesky factor of Sigma_t, so the variables' order is the
%   order of the shocks. With Theta_r = Psi_r*P_t the responses of TVP_IRF
%   r periods after the shock, the s-step-ahead forecast error of variable
%   i is sum_(r=0..s-1) Theta_r*w_(T+s-r), of variance
%   sum_r sum_k Theta_r(i, k)^2, and the share of shock k in it is
%     share(i, k, s) = sum_(r<s) Theta_r(i, k)^2 / sum_(r<s) sum_k' Theta_r(i, k')^2
%   The shares of one draw sum to one over k at every horizon and date.
%
%   Options: 'bands', the probabilities of the band [0.16 0.84].
%
%   Output struct:
%     draws   n x n x horizon x numel(dates) x N: draws(i, k, s, d, :) is
%             the share of shock k in the s-step forecast-error variance of
%             variable i at dates(d)
%     mean    the posterior mean of the shares (which sums to one over k)
%     median, lo, hi   the posterior median and band of each share (the
%             medians need not sum to one)
%     dates, periods, horizon, bands, names
%
%   Errors: tvp_fevd:badHorizon (not a whole number of at least 1), and
%   those of TVP_IRF (tvp_irf:badDate, tvp_irf:notStored, tvp_irf:badOption).
%
%   See also TVP_IRF, TVP_HISTORICAL, TVP_PLOT_FEVD.

  opt = tvp_options(struct('bands', [0.16 0.84]), varargin, 'tvp_fevd');
  if ~isscalar(horizon) || ~isnumeric(horizon) || ~isreal(horizon) || horizon < 1 || ...
     horizon ~= round(horizon)
    error('tvp_fevd:badHorizon', 'the horizon must be a whole number of at least 1');
  end
  % Theta_0 .. Theta_(horizon-1): the responses to one-standard-deviation shocks.
  irf = tvp_irf(post, dates, horizon - 1, 'bands', opt.bands, 'shock_size', 'sd');
  parts = cumsum(irf.draws .^ 2, 3);        % n x n x horizon x dates x N
  fv.draws = bsxfun(@rdivide, parts, sum(parts, 2));
  fv.mean = mean(fv.draws, 5);
  fv.median = tvp_quantiles(fv.draws, 0.5, 5);
  band = tvp_quantiles(fv.draws, opt.bands(:)', 5);
  fv.lo = band(:, :, :, :, 1);
  fv.hi = band(:, :, :, :, end);
  fv.dates = irf.dates;
  fv.periods = irf.periods;
  fv.horizon = horizon;
  fv.bands = opt.bands;
  fv.names = irf.names;
end
