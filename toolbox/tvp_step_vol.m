function state = tvp_step_vol(state, d, prior, settings)
%TVP_STEP_VOL  Sampler step: the measurement log-volatilities.
%   state = tvp_step_vol(state, d, prior, settings)
%
%   The structural residuals eps_t = A*(y_t - Z_t'*beta_t) have independent
%   elements eps_it ~ N(0, h_it) (A_t*(y_t - Z_t'*beta_t) with drifting A_t);
%   TVP_DRAW_LOGVOL draws the mixture
%   components, the paths log h_i1..log h_iT, log h_i0 and the variances W_i
%   of the log-volatility steps, with the prior of TVP_TRAINING_PRIOR
%   (logh_mean, logh_var, S_W, nu_W) and settings.mix and settings.offset.
%   It must follow the steps of beta and A in the sweep (see
%   TVP_DRAW_LOGVOL).

  E = tvp_residuals(d, state.beta);
  if isfield(state, 'S')                  % drifting A_t: page t of state.A is A_t
    eps = reshape(sum(bsxfun(@times, state.A, reshape(E, [1 d.n d.T])), 2), d.n, d.T);
  else
    eps = state.A * E;
  end
  vp = struct('mean', prior.logh_mean, 'var', prior.logh_var, 'S', prior.S_W, 'nu', prior.nu_W);
  [state.logh, state.logh0, state.W, state.s] = ...
      tvp_draw_logvol(eps, state.logh, state.W, vp, settings.mix, settings.offset, settings.kernels);
end
