function state = tvp_step_Q(state, d, prior, settings)
%TVP_STEP_Q  Sampler step: the constant state covariance Q.
%   state = tvp_step_Q(state, d, prior, settings)
%
%   Given beta_0..beta_T, with the increments D = [beta_1 - beta_0, ...,
%   beta_T - beta_(T-1)] (K x T) and the prior Q ~ IW(S_Q, nu_Q):
%     Q ~ IW(S_Q + D*D', nu_Q + T)
%   drawn by TVP_DRAW_IW.

  D = diff([state.beta0 state.beta], 1, 2);
  state.Q = tvp_draw_iw(prior.S_Q + D * D', prior.nu_Q + d.T);
end
