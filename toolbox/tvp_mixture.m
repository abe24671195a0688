function mix = tvp_mixture(components)
%TVP_MIXTURE  Normal mixture approximating the log of a chi-squared(1) variable.
%   mix = tvp_mixture(10)   (the default)
%   mix = tvp_mixture(7)
%
%   With e_t = sqrt(h_t)*eps_t, eps_t ~ N(0, 1), log(e_t^2) = log h_t +
%   log(eps_t^2), and log(eps_t^2) is log chi-squared(1): mean
%   psi(1/2) + log 2 = -1.2704, variance pi^2/2 = 4.9348. Written as a
%   mixture of normals, sum_j p_j*N(m_j, v_j), the model is linear and
%   Gaussian given the component s_t of each period, and the log-volatility
%   path can be drawn by a Kalman filter and backward sampler.
%
%   Returns a struct with the component weights p, means m and variances v
%   (1 x components each) and the count.
%
%   Sources of the constants:
%     7 components: S. Kim, N. Shephard and S. Chib (1998), "Stochastic
%       volatility: likelihood inference and comparison with ARCH models",
%       Review of Economic Studies 65, 361-393, Table 4. The table gives the
%       means of log(eps^2) + 1.2704; 1.2704 is subtracted here.
%     10 components: Y. Omori, S. Chib, N. Shephard and J. Nakajima (2007),
%       "Stochastic volatility with leverage: fast and efficient likelihood
%       inference", Journal of Econometrics 140, 425-449, Table 1 (the
%       mixture of log chi-squared(1) itself).
%   The tests check both against the exact density on a grid and against
%   the mean and variance above.
%
%   See also TVP_DRAW_INDICATORS, TVP_DRAW_LOGVOL.

  if nargin < 1
    components = 10;
  end
  switch components
    case 7
      p = [0.00730  0.10556  0.00002  0.04395  0.34001  0.24566  0.25750];
      m = [-10.12999 -3.97281 -8.56686  2.77786  0.61942  1.79518 -1.08819] - 1.2704;
      v = [5.79596  2.61369  5.17950  0.16735  0.64009  0.34023  1.26261];
    case 10
      p = [0.00609  0.04775  0.13057  0.20674  0.22715  0.18842  0.12047  0.05591  0.01575  0.00115];
      m = [1.92677  1.34744  0.73504  0.02266 -0.85173 -1.97278 -3.46788 -5.55246 -8.68384 -14.65000];
      v = [0.11265  0.17788  0.26768  0.40611  0.62699  0.98583  1.57469  2.54498  4.16591  7.33342];
    otherwise
      error('tvp_mixture:badCount', 'the mixture has 7 or 10 components, not %s', num2str(components));
  end
  mix = struct('p', p, 'm', m, 'v', v, 'components', components);
end
