function prior = tvp_training_prior(data, p, varargin)
%TVP_TRAINING_PRIOR  The training-sample prior of a TVP-VAR.
%   prior = tvp_training_prior(data, p)
%   prior = tvp_training_prior(data, p, 'tau', 40, 'k_Q', 0.01, ...)
%
%   Fits the VAR(p) by OLS on the first tau periods of data (T0 x n): the
%   rows p+1..p+tau, with rows 1..p as their presample. The model itself is
%   then fitted to the rows after them: prior.first = p + tau + 1 is the
%   row of its period 1 (give it to TVP_VAR_DATA as 'first').
%
%   With b_OLS the OLS coefficients in the layout of TVP_VAR_DATA, Sigma_OLS
%   = E'*E/(tau - k) from the OLS residuals E and Var = kron(Sigma_OLS,
%   inv(X'*X)) the OLS covariance of b_OLS:
%     beta_0 ~ N(b0, P0),    b0 = b_OLS, P0 = k_P*Var
%     Q      ~ IW(S_Q, nu_Q), S_Q = k_Q^2*tau*Var
%   (X ~ IW(S, nu) has density proportional to |X|^(-(nu+m+1)/2) *
%   exp(-trace(S*inv(X))/2) and mean S/(nu - m - 1).) For the model with a
%   constant measurement covariance Sigma:
%     Sigma  ~ IW(S_S, nu_S), S_S = (nu_S - n - 1)*Sigma_OLS: prior mean Sigma_OLS
%   For the model with stochastic volatility, Sigma_t = inv(A)*diag(h_t)*inv(A)'
%   with A unit lower triangular: row i of A*e_t = eps_t reads
%   e_it = sum_(j<i) a_ij*(-e_jt) + eps_it, a regression of the residual of
%   equation i on minus those before it. On the OLS residuals it gives
%   a_OLS,i with covariance V_i and residual variance s2_i (s2_1 the
%   variance of e_1), and
%     a_i            ~ N(a_OLS,i, k_A*V_i)          row i of A below the diagonal
%     log h_(i,0)    ~ N(log s2_i, logh_var)
%     log h_(i,t)    = log h_(i,t-1) + eta_it,  eta_it ~ N(0, W_i)
%     W_i            ~ IW(S_W, nu_W) (scalar: inverse gamma), S_W = k_W^2*nu_W
%   and, for drifting A_t (the 'drifting_A' option of TVP_VAR), a_i,0 has
%   the prior of a_i above and each row's step covariance
%     S_i            ~ IW(S_A{i}, nu_A(i)), S_A{i} = k_S^2*i*V_i, nu_A(i) = i
%   (i = 2..n, S_i of order i-1: one degree of freedom more than its
%   order, and the scale times that, as in Primiceri 2005)
%   and, when the coefficients' innovations have drifting variances too
%   (the 'coefficient_sv' option of TVP_VAR), Q_t = inv(B)*diag(v_t)*inv(B)'
%   with B = inv(L) from S_Q/nu_Q = L*diag(d)*L' (L unit lower triangular):
%     log v_(k,0) ~ N(log d_k, logv_var),  log v_(k,t) a random walk with
%     variance Wv_k ~ IW(k_Wv^2*nu_Wv, nu_Wv)
%
%   Options, with their defaults:
%     'tau'      40     periods of the training sample (ten years of quarters)
%     'k_P'      4      scale of the OLS covariance in P0
%     'k_Q'      0.01   the step of the coefficients per period, as a share of
%                       their OLS standard error
%     'nu_Q'     tau+1  degrees of freedom of Q's prior
%     'nu_S'     n+2    degrees of freedom of Sigma's prior (the least with a mean)
%     'k_A'      4      scale of V_i in a_i's prior
%     'logh_var' 4      prior variance of log h_(i,0): 1 on log(sd)
%     'k_W'      0.01   scale of the log-volatility step; 'nu_W' 2
%     'logv_var' 4      prior variance of log v_(k,0); 'k_Wv' 0.01, 'nu_Wv' 2
%     'k_S'      0.1    scale of the drifting A_t's steps (S_A)
%
%   The prior is a struct with fields b0, P0, S_Q, nu_Q, S_S, nu_S, a0 and
%   Va0 (cells, one per row 2..n of A), A0 (A with the prior means), S_A
%   (a cell like Va0) and nu_A (n x 1, element 1 unread),
%   logh_mean, logh_var, S_W, nu_W, B, logv_mean, logv_var, S_Wv, nu_Wv,
%   first and the OLS fit (b_ols, Sigma_ols, Var_ols); a prior written by
%   hand needs the same fields.
%
%   Errors: those of TVP_CHECK_DATA (tvp_training_prior:transposedData,
%   ...), tvp_training_prior:tooShort when tau is not more than k = n*p+1
%   (no OLS covariance) or the data have fewer than p + tau + 1 rows,
%   tvp_training_prior:badPrior when nu_Q < K or nu_S < n (no proper
%   inverse-Wishart), and those of TVP_VAR_DATA.
%
%   See also TVP_VAR_DATA, TVP_VAR.

  if nargin < 2
    p = [];                               % refused by tvp_check_data, by name
  end
  tvp_check_data('tvp_training_prior', data, p);
  opt = tvp_options(struct('tau', 40, 'k_P', 4, 'k_Q', 0.01, 'nu_Q', [], 'nu_S', [], ...
                           'k_A', 4, 'logh_var', 4, 'k_W', 0.01, 'nu_W', 2, ...
                           'logv_var', 4, 'k_Wv', 0.01, 'nu_Wv', 2, 'k_S', 0.1), varargin, ...
                    'tvp_training_prior');
  tau = opt.tau;
  n = size(data, 2);
  k = n * p + 1;
  K = n * k;
  if ~isscalar(tau) || tau ~= round(tau) || tau <= k
    error('tvp_training_prior:tooShort', ...
          'the training sample must have more than k = %d periods, not %g', k, tau);
  end
  if size(data, 1) < p + tau + 1
    error('tvp_training_prior:tooShort', ...
          'the data have %d rows: fewer than p + tau + 1 = %d (presample, training sample, one period)', ...
          size(data, 1), p + tau + 1);
  end
  if isempty(opt.nu_Q)
    opt.nu_Q = tau + 1;
  end
  if isempty(opt.nu_S)
    opt.nu_S = n + 2;
  end
  if opt.nu_Q < K || opt.nu_S < n || opt.nu_Q ~= round(opt.nu_Q) || opt.nu_S ~= round(opt.nu_S)
    error('tvp_training_prior:badPrior', ...
          'nu_Q must be an integer of at least K = %d and nu_S one of at least n = %d', K, n);
  end

  train = tvp_var_data(data, p, 'first', p + 1, 'last', p + tau);
  X = train.X;
  Yt = train.Y';
  XtX = X' * X;
  Bols = XtX \ (X' * Yt);                 % k x n, column i equation i
  E = Yt - X * Bols;
  Sigma_ols = (E' * E) / (tau - k);
  Var = kron(Sigma_ols, inv(XtX));
  Var = (Var + Var') / 2;

  prior.b0 = Bols(:);
  prior.P0 = opt.k_P * Var;
  prior.S_Q = opt.k_Q^2 * tau * Var;
  prior.nu_Q = opt.nu_Q;
  prior.S_S = (opt.nu_S - n - 1) * Sigma_ols;
  if opt.nu_S == n + 1
    prior.S_S = Sigma_ols;                % no prior mean: scale at Sigma_OLS
  end
  prior.nu_S = opt.nu_S;

  % Rows of A from the equation-wise regressions on the OLS residuals.
  prior.a0 = cell(1, n);
  prior.Va0 = cell(1, n);
  s2 = zeros(n, 1);
  s2(1) = (E(:, 1)' * E(:, 1)) / (tau - k);
  prior.A0 = eye(n);
  prior.S_A = cell(1, n);
  prior.nu_A = (1:n)';
  for i = 2:n
    R = -E(:, 1:i - 1);
    a = (R' * R) \ (R' * E(:, i));
    u = E(:, i) - R * a;
    s2(i) = (u' * u) / (tau - k - (i - 1));
    prior.a0{i} = a;
    prior.Va0{i} = opt.k_A * s2(i) * inv(R' * R);
    prior.S_A{i} = opt.k_S^2 * i * s2(i) * inv(R' * R);
    prior.A0(i, 1:i - 1) = a';
  end
  prior.logh_mean = log(s2);
  prior.logh_var = opt.logh_var * ones(n, 1);
  prior.S_W = opt.k_W^2 * opt.nu_W * ones(n, 1);
  prior.nu_W = opt.nu_W;

  [prior.B, dq] = tvp_ldl_factors(prior.S_Q / prior.nu_Q);
  prior.logv_mean = log(dq);
  prior.logv_var = opt.logv_var * ones(K, 1);
  prior.S_Wv = opt.k_Wv^2 * opt.nu_Wv * ones(K, 1);
  prior.nu_Wv = opt.nu_Wv;

  prior.first = p + tau + 1;
  prior.tau = tau;
  prior.b_ols = Bols(:);
  prior.Sigma_ols = Sigma_ols;
  prior.Var_ols = Var;
end
