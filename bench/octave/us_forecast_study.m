function us_forecast_study(folder, workers, sweeps, burnin, origins)
% US_FORECAST_STUDY  The recursive out-of-sample study of the user guide:
% the TVP-VAR with stochastic volatility against the same model with
% constant volatility ('homoskedastic'), p = 2, on the shipped US data,
% 1 and 4 quarters ahead, from each of the last `origins` quarters (40),
% `sweeps` sweeps (4000) of which `burnin` (1000) burn-in, the compiled
% engine, one chain, `workers` origins at once (every core). The results
% go to `folder` (a study there resumes); the table to folder/table.mat
% and folder/study.png. Run with OPENBLAS_NUM_THREADS=1.
  if nargin < 2 || isempty(workers)
    workers = nproc();
  end
  if nargin < 3
    sweeps = 4000;
  end
  if nargin < 4
    burnin = 1000;
  end
  if nargin < 5
    origins = 40;
  end
  here = fileparts(mfilename('fullpath'));
  ds = tvp_read_csv(fullfile(fileparts(fileparts(here)), 'toolbox', 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);                   % 1959Q1's inflation is a placeholder
  dates = ds.dates(2:end);
  T0 = size(data, 1);
  rows = T0 - origins:T0 - 1;              % each origin with at least the next quarter to score
  started = tic;
  tab = tvp_forecast_study(data, 2, rows, [1 4], 'model', 'sv', 'sweeps', sweeps, 'burnin', burnin, ...
                           'engine', 'compiled', 'dates', dates, 'names', {'infl', 'unemp', 'tbilrate'}, ...
                           'benchmark', {'model', 'homoskedastic'}, 'folder', folder, ...
                           'workers', workers);
  wall = toc(started);
  fprintf('study: %d origins (%.2f to %.2f), %d sweeps (%d burn-in), %d workers: %.1f s wall\n', ...
          numel(rows), tab.dates(1), tab.dates(end), sweeps, burnin, tab.workers, wall);
  save(fullfile(folder, 'table.mat'), '-mat', 'tab', 'wall');
  tvp_plot_study(fullfile(folder, 'study.png'), tab);
end
