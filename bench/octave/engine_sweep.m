function engine_sweep(rounds, sweeps)
% ENGINE_SWEEP  Time per sweep of tvp_var's two engines on one core: the
% m-code engine (tvp_var_sweep with the plug-ins, the steps of
% tvp_var_settings) and the compiled one (tvpgibbs, one chain), on
%   us    the US example's model: stochastic volatility, n = 3, p = 2,
%         T = 160 on the shipped data, the toolbox's training prior
%   k105  stochastic volatility, n = 5, p = 4 (K = 105), T = 200, on data
%         simulated from a stable VAR, the training prior of its first
%         40 periods with nu_Q = K + 2 (tau + 1 is below K)
%   us-dq, k105-dq  the same with drifting coefficient variances
%         ('coefficient_sv': Q_t = inv(B)*diag(v_t)*inv(B)')
% Run with OPENBLAS_NUM_THREADS=1 and TVP_THREADS=1. The engines alternate
% in this one process: each round times `sweeps` m-code sweeps and one
% tvpgibbs call of `sweeps` sweeps (no burn-in, nothing stored: the
% call's fixed costs are in its time), after one untimed sweep of each; the
% best round of each is kept. Prints per model
%   engine-sweep <model> mcode <seconds per sweep>
%   engine-sweep <model> compiled <seconds per sweep>
%   engine-sweep <model> ratio <mcode / compiled>
% with the median of the rounds beside the best. Nothing passes or fails.
  if nargin < 1
    rounds = 5;
  end
  if nargin < 2
    sweeps = 20;
  end
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  ds = tvp_read_csv(fullfile(top, 'toolbox', 'data', 'us_macro_quarterly.csv'));
  us = [ds.infl ds.unemp ds.tbilrate];
  k105 = simulated(5, 4, 200 + 4 + 40);
  models = {'us', us(2:end, :), 2, false; 'k105', k105, 4, false; 'us-dq', us(2:end, :), 2, true; ...
            'k105-dq', k105, 4, true};
  for m = 1:rows(models)
    [label, data, p, drifting] = models{m, :};
    K = size(data, 2) * (size(data, 2) * p + 1);
    prior = tvp_training_prior(data, p, 'nu_Q', max(41, K + 2));   % the default nu_Q = tau + 1 when it is proper
    d = tvp_var_data(data, p, 'first', prior.first);
    settings = tvp_var_settings('model', 'sv', 'coefficient_sv', drifting);
    covariance = {'constant', 'drifting'}{1 + drifting};
    run = struct('model', 'sv', 'state_covariance', covariance, 'sweeps', sweeps, 'burnin', 0, 'seed', 1, ...
                 'store', {{}});
    tvp_normals(1, 1, 2026);
    state = tvp_var_sweep(tvp_var_start(d, prior, settings), d, prior, settings);
    tvpgibbs(d.Y, d.Z, prior, setfield(run, 'sweeps', 1), d.T, d.n, d.p);
    times = zeros(rounds, 2);
    for r = 1:rounds
      t0 = tic;
      for s = 1:sweeps
        state = tvp_var_sweep(state, d, prior, settings);
      end
      times(r, 1) = toc(t0) / sweeps;
      t0 = tic;
      tvpgibbs(d.Y, d.Z, prior, setfield(run, 'seed', r), d.T, d.n, d.p);
      times(r, 2) = toc(t0) / sweeps;
    end
    printf('engine sweep %s: SV%s, n = %d, p = %d, T = %d, K = %d; %d rounds of %d sweeps each, alternated\n', ...
           label, {'', ', drifting Q'}{1 + drifting}, d.n, d.p, d.T, d.K, rounds, sweeps);
    names = {'mcode', 'compiled'};
    for v = 1:2
      printf('engine-sweep %s %s %.6e (median of rounds %.6e)\n', label, names{v}, min(times(:, v)), ...
             median(times(:, v)));
    end
    printf('engine-sweep %s ratio %.2f\n', label, min(times(:, 1)) / min(times(:, 2)));
    fflush(stdout);
  end
end

function data = simulated(n, p, T0)
  % A stable VAR(p): own first lag 0.5, the rest small, unit shocks with a
  % fixed seed.
  state = randn('state');
  randn('state', 19);
  data = zeros(T0, n);
  for t = p + 1:T0
    y = 0.5 * data(t - 1, :);
    for lag = 2:p
      y = y + 0.05 * data(t - lag, :);
    end
    data(t, :) = y + randn(1, n);
  end
  randn('state', state);
end
