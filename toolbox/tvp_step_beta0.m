function state = tvp_step_beta0(state, d, prior, settings)
%TVP_STEP_BETA0  Sampler step: beta_0 given beta_1.
%   state = tvp_step_beta0(state, d, prior, settings)
%
%   beta_0 ~ N(b0, P0) and beta_1 = beta_0 + u_1, u_1 ~ N(0, Q_1), so given
%   beta_1 it is normal with covariance V = P0 - P0*inv(P0 + Q_1)*P0 and
%   mean b0 + P0*inv(P0 + Q_1)*(beta_1 - b0). Drawing it makes the next
%   steps' conditionals exact: the T increments beta_t - beta_(t-1),
%   t = 1..T, are then independent N(0, Q_t).

  if settings.coefficient_sv
    Binv = inv(prior.B);
    Q1 = bsxfun(@times, Binv, exp(state.logv(:, 1))') * Binv';   % inv(B)*diag(v_1)*inv(B)'
  else
    Q1 = state.Q;
  end
  G = prior.P0 / (prior.P0 + Q1);                     % P0*inv(P0 + Q_1)
  mean0 = prior.b0(:) + G * (state.beta(:, 1) - prior.b0(:));
  V = prior.P0 - G * prior.P0;
  state.beta0 = mean0 + plindor((V + V') / 2) * tvp_normals(d.K, 1);
end
