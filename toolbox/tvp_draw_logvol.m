function [logh, logh0, W, s] = tvp_draw_logvol(e, logh, W, prior, mix, offset, kernels)
%TVP_DRAW_LOGVOL  One Gibbs step of the log-volatilities of m series.
%   [logh, logh0, W, s] = tvp_draw_logvol(e, logh, W, prior, mix, offset)
%   [logh, logh0, W, s] = tvp_draw_logvol(e, logh, W, prior, mix, offset, kernels)
%
%   The model of each row i of e (m x T):
%     e_it = sqrt(h_it)*eps_it,  eps_it ~ N(0, 1)
%     log h_it = log h_i(t-1) + eta_it,  eta_it ~ N(0, W(i))
%     log h_i0 ~ N(prior.mean(i), prior.var(i)),  W(i) ~ IW(prior.S(i), prior.nu)
%   With r_it = log(e_it^2 + c_i) = log h_it + log(eps_it^2) and
%   log(eps_it^2) replaced by the normal mixture mix (TVP_MIXTURE), the
%   step draws, given the current log h (m x T):
%     1. the component s_it of every period (TVP_DRAW_INDICATORS);
%     2. each path log h_i1..log h_iT given s: a state-space model with
%        one state (n = 1, p = 0, K = 1), r_it - m_(s_it) = log h_it + noise
%        of variance v_(s_it), filtered by TRAMID and drawn by QUORVEL;
%     3. log h_i0 given log h_i1 and W(i): normal, precision 1/prior.var(i)
%        + 1/W(i);
%     4. W(i) given the T increments of log h_i0..log h_iT: IW(prior.S(i) +
%        their sum of squares, prior.nu + T), drawn as that sum over a
%        chi-squared(prior.nu + T) variable, a sum of squared deviates.
%   Steps 1 and 2 together draw the path from its conditional under the
%   mixture approximation; s must be drawn from the current residuals e,
%   right before the path, for the sampler to keep that conditional (Del
%   Negro and Primiceri 2015, "Time varying structural vector
%   autoregressions and monetary policy: a corrigendum", Review of Economic
%   Studies 82, 1342-1345).
%
%   prior is a struct with fields mean, var, S (m x 1 each) and nu. The
%   constant c_i = offset*exp(prior.mean(i)), offset >= 0 relative to the
%   prior's typical variance of series i, keeps log(e^2) finite where a
%   residual is zero. It biases log h upwards, by about sqrt(2*pi*c_i/h_it)
%   (for small c_i/h_it): with the default 1e-6 of TVP_VAR_SETTINGS by
%   less than 0.01 while h_it stays above 0.07 times exp(prior.mean(i)).
%   Every deviate comes from the stream of QUORVEL (TVP_NORMALS,
%   TVP_UNIFORMS). kernels (settings.kernels of TVP_VAR_SETTINGS) names the
%   filter and sampler called; the plug-ins by default.
%
%   See also TVP_MIXTURE, TVP_DRAW_INDICATORS, TVP_STEP_VOL.

  if nargin < 7
    kernels = struct('tramid', @tramid, 'quorvel', @quorvel);
  end
  [m, T] = size(e);
  r = log(bsxfun(@plus, e .^ 2, offset * exp(prior.mean(:))));
  s = tvp_draw_indicators(r - logh, mix);
  one = int32(1);
  none = int32(0);
  Ti = int32(T);
  Z = ones(1, 1, T);
  for i = 1:m
    y = r(i, :) - mix.m(s(i, :));
    H = [1; mix.v(s(i, :))'];               % row t+1 is period t; row 1 is not read
    [Btt, Ptt, Ptt1] = kernels.tramid(y, Z, W(i), 1, H, prior.mean(i), prior.var(i), Ti, one, none);
    logh(i, :) = kernels.quorvel(Btt, Ptt, Ptt1, Ti, one, none);
  end
  V0 = prior.var(:);
  post_var = 1 ./ (1 ./ V0 + 1 ./ W(:));
  post_mean = post_var .* (prior.mean(:) ./ V0 + logh(:, 1) ./ W(:));
  logh0 = post_mean + sqrt(post_var) .* tvp_normals(m, 1);
  d = diff([logh0 logh], 1, 2);
  chi2 = sum(tvp_normals(prior.nu + T, m) .^ 2, 1)';
  W = (prior.S(:) + sum(d .^ 2, 2)) ./ chi2;
end
