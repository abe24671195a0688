function state = tvp_var_sweep(state, d, prior, settings)
%TVP_VAR_SWEEP  One sweep of the Gibbs sampler: every step of settings.steps.
%   state = tvp_var_sweep(state, d, prior, settings)
%
%   d comes from TVP_VAR_DATA, prior from TVP_TRAINING_PRIOR (or is written
%   by hand with the same fields), settings from TVP_VAR_SETTINGS and state
%   from TVP_VAR_START or the previous sweep. Each step draws its block from
%   its conditional given the others; every deviate comes from the stream of
%   QUORVEL, so a seeded stream (tvp_normals(1, 1, seed)) reproduces the
%   sweeps that follow.
%
%   See also TVP_VAR, TVP_VAR_SETTINGS.

  for k = 1:numel(settings.steps)
    state = settings.steps{k}(state, d, prior, settings);
  end
end
