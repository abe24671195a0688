function state = tvp_step_Sigma(state, d, prior, settings)
%TVP_STEP_SIGMA  Sampler step: the constant measurement covariance Sigma.
%   state = tvp_step_Sigma(state, d, prior, settings)
%
%   Given the path, with the residuals E = [y_t - Z_t'*beta_t] (n x T) and
%   the prior Sigma ~ IW(S_S, nu_S):
%     Sigma ~ IW(S_S + E*E', nu_S + T)

  E = tvp_residuals(d, state.beta);
  state.Sigma = tvp_draw_iw(prior.S_S + E * E', prior.nu_S + d.T);
end
