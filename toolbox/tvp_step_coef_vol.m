function state = tvp_step_coef_vol(state, d, prior, settings)
%TVP_STEP_COEF_VOL  Sampler step: drifting variances of the coefficients' steps.
%   state = tvp_step_coef_vol(state, d, prior, settings)
%
%   With Q_t = inv(B)*diag(v_t)*inv(B)' (B = prior.B, fixed), the rotated
%   increments z_t = B*(beta_t - beta_(t-1)), t = 1..T, have independent
%   elements z_kt ~ N(0, v_kt): the same model as the measurement
%   log-volatilities, one series per coefficient. TVP_DRAW_LOGVOL draws
%   log v, log v_0 and the variances Wv of their steps (prior logv_mean,
%   logv_var, S_Wv, nu_Wv). In place of TVP_STEP_Q when
%   settings.coefficient_sv is set.

  z = prior.B * diff([state.beta0 state.beta], 1, 2);
  vp = struct('mean', prior.logv_mean, 'var', prior.logv_var, 'S', prior.S_Wv, 'nu', prior.nu_Wv);
  [state.logv, state.logv0, state.Wv, state.sv] = ...
      tvp_draw_logvol(z, state.logv, state.Wv, vp, settings.mix, settings.offset, settings.kernels);
end
