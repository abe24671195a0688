function test_toolbox_compiled_path()
  % The compiled engine's path by the filter ('path', 'filter') is the
  % m-code engine's tvp_step_path to the bit: the first sweep of a
  % tvpgibbs run, from the starting values of tvp_var_start, against
  % tvp_step_path on the same state with QUORVEL seeded by the run's chain
  % seed (chain_seed), for a constant and a drifting Q, with the jitter
  % counted alike. The log-volatilities start at 0 (log h_0 = log v_0 = 0)
  % so that the two engines' exponentials give the same H and V exactly:
  % the compiled sweep takes e^x by the core's own exponential, the m-code
  % one by the host's. The homoskedastic model hands Sigma over by other
  % factors in each engine (a Cholesky factor, TVP_LDL_FACTORS), so it is
  % not among the cases.
  rng(3);
  T0 = 40;
  data = zeros(T0, 2);
  for t = 2:T0
    data(t, :) = 0.1 + 0.6 * data(t - 1, :) + 0.3 * randn(1, 2);
  end
  prior = tvp_training_prior(data, 1, 'tau', 12);
  prior.logh_mean(:) = 0;
  prior.logv_mean(:) = 0;
  d = tvp_var_data(data, 1, 'first', prior.first);
  seed = 4242;
  for drifting = [false true]
    settings = tvp_var_settings('model', 'sv', 'coefficient_sv', drifting);
    run = struct('model', 'sv', 'state_covariance', tvp_ifelse(drifting, 'drifting', 'constant'), 'path', 'filter', ...
                 'sweeps', 1, 'burnin', 0, 'seed', seed, 'store', {{'beta'}});
    compiled = tvpgibbs(d.Y, d.Z, prior, run, d.T, d.n, d.p);
    state = tvp_var_start(d, prior, settings);
    settings.kernels.quorvel = @(Btt, Ptt, Ptt1, T, n, p) quorvel(Btt, Ptt, Ptt1, T, n, p, chain_seed(seed, 0));
    state = tvp_step_path(state, d, prior, settings);
    if ~bits_equal(compiled.beta, state.beta)
      error('compiledPath:bits', 'drifting Q %d: the filter''s path differs from tvp_step_path''s (largest gap %g)', ...
            drifting, max(abs(compiled.beta(:) - state.beta(:))));
    end
    if compiled.jittered ~= state.jitter_periods
      error('compiledPath:jitter', 'drifting Q %d: %d jittered periods against %d', drifting, compiled.jittered, ...
            state.jitter_periods);
    end
    smoother = tvpgibbs(d.Y, d.Z, prior, rmfield(run, 'path'), d.T, d.n, d.p);
    if isequal(smoother.beta, compiled.beta)
      error('compiledPath:smoother', 'drifting Q %d: the smoother drew the filter''s path', drifting);
    end
  end
end
