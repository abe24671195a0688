function toolbox_sweep(rounds, sweeps)
% TOOLBOX_SWEEP  Time per sweep of the toolbox's stochastic-volatility
% sampler (tvp_var_settings('model', 'sv')) at n = 3, p = 2 on the shipped
% US data (T = 160 after the presample and the 40-quarter training
% sample), with the plug-ins and with the same sampler whose filter and
% backward draw are the plain-Octave ones of user_tramid and user_quorvel
% (every tramid + quorvel call of the sweep: the coefficient path and the
% three log-volatility paths). The two alternate in this one process:
% each round times `sweeps` sweeps of each, after one untimed sweep, and
% the best round of each is kept. Prints
%   toolbox-sweep plugins <seconds per sweep>
%   toolbox-sweep octave <seconds per sweep>
%   toolbox-sweep ratio <octave / plugins>
% and the median of the rounds beside the best. Nothing passes or fails.
  if nargin < 1
    rounds = 5;
  end
  if nargin < 2
    sweeps = 20;
  end
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  ds = tvp_read_csv(fullfile(top, 'toolbox', 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  p = 2;
  prior = tvp_training_prior(data, p);
  d = tvp_var_data(data, p, 'first', prior.first);
  plugins = tvp_var_settings('model', 'sv');
  octave = plugins;
  octave.kernels = struct( ...
      'tramid', @(Y, Z, Q, A, H, b0, P0, T, n, p) user_tramid(Y, Z, Q, A, H, b0, P0, double(T), double(n), double(p)), ...
      'vexlo', @(varargin) error('toolbox_sweep:vexlo', 'not timed'), ...
      'quorvel', @(Btt, Ptt, Ptt1, T, n, p) user_quorvel(Btt, Ptt, Ptt1, double(T), double(n), double(p)));
  variants = {plugins, octave};
  labels = {'plugins', 'octave'};
  tvp_normals(1, 1, 2026);
  states = cell(1, 2);
  for v = 1:2
    states{v} = tvp_var_sweep(tvp_var_start(d, prior, variants{v}), d, prior, variants{v});
  end
  times = zeros(rounds, 2);
  for r = 1:rounds
    for v = 1:2
      t0 = tic;
      for s = 1:sweeps
        states{v} = tvp_var_sweep(states{v}, d, prior, variants{v});
      end
      times(r, v) = toc(t0) / sweeps;
    end
  end
  printf('toolbox sweep: SV sampler, n = %d, p = %d, T = %d, K = %d; %d rounds of %d sweeps each, alternated\n', ...
         d.n, d.p, d.T, d.K, rounds, sweeps);
  for v = 1:2
    printf('toolbox-sweep %s %.6e (median of rounds %.6e)\n', labels{v}, min(times(:, v)), median(times(:, v)));
  end
  printf('toolbox-sweep ratio %.2f\n', min(times(:, 2)) / min(times(:, 1)));
  fflush(stdout);
end
