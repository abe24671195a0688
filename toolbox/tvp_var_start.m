function state = tvp_var_start(d, prior, settings)
%TVP_VAR_START  Starting values of the sampler.
%   state = tvp_var_start(d, prior, settings)
%
%   The path and beta_0 at prior.b0, and every covariance and variance at
%   its prior mean where the prior has one (else at its scale over its
%   degrees of freedom): Q (or log v and Wv), Sigma (or A, log h and W).
%   With drifting A_t, A is n x n x T, every page at the prior means, and S
%   (the blocks S_i packed, TVP_STEP_A_DRIFT) at prior.S_A{i} /
%   max(prior.nu_A(i) - i, 1), the mean of IW(S_A{i}, nu_A(i)) of order i-1.
%   The jitter counters start at 0.

  T = d.T;
  K = d.K;
  n = d.n;
  state.beta = repmat(prior.b0(:), 1, T);
  state.beta0 = prior.b0(:);
  if settings.coefficient_sv
    state.logv0 = prior.logv_mean(:);
    state.logv = repmat(state.logv0, 1, T);
    state.Wv = prior.S_Wv(:) / max(prior.nu_Wv - 2, 1);
  else
    state.Q = prior.S_Q / max(prior.nu_Q - K - 1, 1);
  end
  if strcmp(settings.model, 'sv')
    state.A = prior.A0;
    state.logh0 = prior.logh_mean(:);
    state.logh = repmat(state.logh0, 1, T);
    state.W = prior.S_W(:) / max(prior.nu_W - 2, 1);
    if isfield(settings, 'drifting_A') && settings.drifting_A
      state.A = repmat(prior.A0, [1 1 T]);
      state.S = zeros(0, 1);
      for i = 2:n
        state.S = [state.S; prior.S_A{i}(:) / max(prior.nu_A(i) - (i - 1) - 1, 1)];
      end
    end
  else
    state.Sigma = prior.S_S / max(prior.nu_S - n - 1, 1);
  end
  state.jitter_periods = 0;
  state.jitter_max = 0;
end
