function state = tvp_step_path(state, d, prior, settings)
%TVP_STEP_PATH  Sampler step: the coefficient path beta_1..beta_T.
%   state = tvp_step_path(state, d, prior, settings)
%
%   Draws the path from its conditional given the covariances, beta_0
%   integrated out (beta_0 ~ N(prior.b0, prior.P0)): TRAMID (a constant Q)
%   or VEXLO (Q_t = inv(B)*diag(v_t)*inv(B)', settings.coefficient_sv)
%   filters forward, QUORVEL draws backwards from its stream. The
%   measurement covariance is state.Sigma for the homoskedastic model
%   (handed over as its LDL' factors, TVP_LDL_FACTORS) and
%   inv(state.A)*diag(exp(state.logh(:, t)))*inv(state.A)' with stochastic
%   volatility; with drifting A_t (state.A n x n x T, TVP_STEP_A_DRIFT) the
%   filter is given A_t*y_t and Z_t*A_t' with A = I, the same model. The
%   plug-ins are called through settings.kernels. Counts
%   the periods that needed the jitter in state.jitter_periods and keeps
%   the largest jitter in state.jitter_max.
%
%   See also TVP_VAR_SWEEP.

  T = d.T;
  dims = {int32(T), int32(d.n), int32(d.p)};
  if isfield(state, 'Sigma')
    [A, h] = tvp_ldl_factors(state.Sigma);
    H = repmat(h', T + 1, 1);                        % row t+1 is period t
  else
    A = state.A;
    H = exp([state.logh0'; state.logh']);            % row 1 is not read
  end
  Y = d.Y;
  Z = d.Z;
  if isfield(state, 'S')                             % drifting A_t: A_t*y_t = (Z_t*A_t')'*beta_t + eps_t
    n = d.n;
    Y = reshape(sum(bsxfun(@times, A, reshape(d.Y, [1 n T])), 2), n, T);
    Z = reshape(sum(bsxfun(@times, reshape(d.Z, [d.K 1 n T]), reshape(A, [1 n n T])), 3), d.K, n, T);
    A = eye(n);
  end
  if settings.coefficient_sv
    V = exp([state.logv0'; state.logv']);
    [Btt, Ptt, Ptt1] = settings.kernels.vexlo(Y, Z, prior.B, V, A, H, prior.b0, prior.P0, dims{:});
  else
    [Btt, Ptt, Ptt1] = settings.kernels.tramid(Y, Z, state.Q, A, H, prior.b0, prior.P0, dims{:});
  end
  [state.beta, Jflag, Jval] = settings.kernels.quorvel(Btt, Ptt, Ptt1, dims{:});
  state.jitter_periods = state.jitter_periods + sum(Jflag);
  state.jitter_max = max([state.jitter_max; Jval]);
end
