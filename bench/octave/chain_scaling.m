function chain_scaling(rounds, sweeps)
% CHAIN_SCALING  Sweeps per second of tvpgibbs with 8 chains side by side on
% the plug-in's threads (TVP_THREADS, else every core) against one chain,
% on the US example's model (SV, n = 3, p = 2, T = 160). Run with
% OPENBLAS_NUM_THREADS=1. Each round times one call of one chain and one
% call of 8 chains, `sweeps` sweeps each, nothing stored, alternated in this
% one process; the best round of each is kept. Prints
%   chain-scaling 1 <seconds per call>
%   chain-scaling 8 <seconds per call>
%   chain-scaling ratio <8 * t1 / t8: the sweeps per second of 8 chains
%                        against those of one>
% Nothing passes or fails.
  if nargin < 1
    rounds = 5;
  end
  if nargin < 2
    sweeps = 200;
  end
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  ds = tvp_read_csv(fullfile(top, 'toolbox', 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  prior = tvp_training_prior(data, 2);
  d = tvp_var_data(data, 2, 'first', prior.first);
  run = struct('model', 'sv', 'sweeps', sweeps, 'burnin', 0, 'seed', 1, 'store', {{}});
  counts = [1 8];
  tvpgibbs(d.Y, d.Z, prior, setfield(setfield(run, 'sweeps', 2), 'chains', 8), d.T, d.n, d.p);
  times = zeros(rounds, 2);
  for r = 1:rounds
    for v = 1:2
      t0 = tic;
      tvpgibbs(d.Y, d.Z, prior, setfield(run, 'chains', counts(v)), d.T, d.n, d.p);
      times(r, v) = toc(t0);
    end
  end
  printf('chain scaling: SV, n = %d, p = %d, T = %d; %d sweeps a chain, %d rounds, %s threads\n', ...
         d.n, d.p, d.T, sweeps, rounds, tvp_ifelse(isempty(getenv('TVP_THREADS')), 'all cores', getenv('TVP_THREADS')));
  for v = 1:2
    printf('chain-scaling %d %.6e (median of rounds %.6e)\n', counts(v), min(times(:, v)), median(times(:, v)));
  end
  printf('chain-scaling ratio %.2f\n', 8 * min(times(:, 1)) / min(times(:, 2)));
  fflush(stdout);
end
