function settings = tvp_var_settings(varargin)
%TVP_VAR_SETTINGS  The model and the list of sampler steps of one sweep.
%   settings = tvp_var_settings()
%   settings = tvp_var_settings('model', 'sv', 'coefficient_sv', false, ...
%                               'drifting_A', false, 'mixture', 10, 'offset', 1e-6)
%
%   Options:
%     'model'           'sv' (default): stochastic volatility, Sigma_t =
%                       inv(A)*diag(h_t)*inv(A)' with a constant A;
%                       'homoskedastic': one Sigma for every period
%     'coefficient_sv'  false (default): a constant Q; true: drifting
%                       variances, Q_t = inv(B)*diag(v_t)*inv(B)' (VEXLO)
%     'drifting_A'      false (default): a constant A; true (with 'sv'
%                       only): drifting contemporaneous relations, A_t
%                       with each free row a random walk with its own
%                       covariance S_i (TVP_STEP_A_DRIFT)
%     'mixture'         7 or 10 (default) components of the normal mixture
%                       for log chi-squared(1) (TVP_MIXTURE)
%     'offset'          1e-6: added to the squared residuals before the log,
%                       relative to the prior's typical variance (see
%                       TVP_DRAW_LOGVOL)
%
%   settings.steps is the list of the sweep's conditional steps, run in
%   order by TVP_VAR_SWEEP, each a function state = step(state, d, prior,
%   settings):
%     homoskedastic: TVP_STEP_PATH, TVP_STEP_BETA0, TVP_STEP_Q, TVP_STEP_SIGMA
%     sv:            TVP_STEP_PATH, TVP_STEP_BETA0, TVP_STEP_Q, TVP_STEP_A,
%                    TVP_STEP_VOL
%   with TVP_STEP_COEF_VOL in place of TVP_STEP_Q for 'coefficient_sv' and
%   TVP_STEP_A_DRIFT in place of TVP_STEP_A for 'drifting_A' (Del Negro and
%   Primiceri 2015's order: the path, beta_0, Q, A_t and S, then the mixture
%   indicators and the log-volatilities).
%   A step of one's own (another prior for a block, say) can replace one
%   of them; TVP_STEP_VOL must stay after the steps of beta and A.
%
%   settings.kernels holds the filters and the backward sampler the steps
%   call: struct('tramid', @tramid, 'vexlo', @vexlo, 'quorvel', @quorvel),
%   each called as the plug-in is (bench/octave/toolbox_sweep.m puts
%   plain-Octave ones in their place to time them).
%
%   Errors: tvp_var_settings:badModel, tvp_var_settings:badOffset,
%   tvp_var_settings:badDriftingA ('drifting_A' not a logical scalar, or
%   with the homoskedastic model).
%
%   See also TVP_VAR, TVP_VAR_SWEEP.

  settings = tvp_options(struct('model', 'sv', 'coefficient_sv', false, 'drifting_A', false, ...
                                'mixture', 10, 'offset', 1e-6), varargin, 'tvp_var_settings');
  if ~ischar(settings.model) || ~any(strcmp(settings.model, {'sv', 'homoskedastic'}))
    error('tvp_var_settings:badModel', 'the model is ''sv'' or ''homoskedastic''');
  end
  if ~isscalar(settings.offset) || ~(settings.offset >= 0)
    error('tvp_var_settings:badOffset', 'the offset must be a number of at least 0');
  end
  settings.coefficient_sv = logical(settings.coefficient_sv);
  if ~isscalar(settings.drifting_A) || ~(islogical(settings.drifting_A) || isnumeric(settings.drifting_A)) || ...
     ~any(settings.drifting_A == [0 1])
    error('tvp_var_settings:badDriftingA', 'drifting_A must be true or false');
  end
  settings.drifting_A = logical(settings.drifting_A);
  if settings.drifting_A && ~strcmp(settings.model, 'sv')
    error('tvp_var_settings:badDriftingA', ...
          'drifting A_t (''drifting_A'') needs the stochastic-volatility model ''sv''');
  end
  settings.mix = tvp_mixture(settings.mixture);
  settings.kernels = struct('tramid', @tramid, 'vexlo', @vexlo, 'quorvel', @quorvel);
  if settings.coefficient_sv
    coef = @tvp_step_coef_vol;
  else
    coef = @tvp_step_Q;
  end
  relations = @tvp_step_A;
  if settings.drifting_A
    relations = @tvp_step_A_drift;
  end
  if strcmp(settings.model, 'sv')
    settings.steps = {@tvp_step_path, @tvp_step_beta0, coef, relations, @tvp_step_vol};
  else
    settings.steps = {@tvp_step_path, @tvp_step_beta0, coef, @tvp_step_Sigma};
  end
end
