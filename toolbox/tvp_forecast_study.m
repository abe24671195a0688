function tab = tvp_forecast_study(data, p, origins, h, varargin)
%TVP_FORECAST_STUDY  Recursive out-of-sample forecasts of a TVP-VAR, scored.
%   tab = tvp_forecast_study(data, p, origins, h)
%   tab = tvp_forecast_study(data, p, origins, h, 'model', 'sv', 'sweeps', 4000, ...
%                            'burnin', 1000, 'benchmark', {'model', 'homoskedastic'}, ...
%                            'folder', 'study', 'workers', 8)
%
%   For each origin r (a row of data, T0 x n), the model is fitted by
%   TVP_VAR to rows 1..r (an expanding window; the prior from the training
%   sample at the start, as TVP_VAR sets it), forecast by TVP_FORECAST
%   steps 1..max(h) ahead, and scored against rows r+1..r+max(h) (NaN past
%   the data): the error of the predictive mean and the log predictive
%   density of each variable and of all jointly. h is the last horizon
%   (the table has horizons 1..h) or a list of horizons (e.g. [1 4]).
%
%   Options: every option of TVP_VAR (TVP_VAR_DEFAULTS lists them), for
%   the model, but 'store', 'callback' and 'every', which the study sets;
%   'dates' has one date per row of data, as in TVP_VAR. And:
%     'benchmark'   TVP_VAR options of the benchmark model, over those of
%                   the model (so {'model', 'homoskedastic'} is the same
%                   run with constant volatility) [{}: no benchmark]
%     'paths', 'hold'  of TVP_FORECAST [1, false]
%     'folder'      where each origin's result is written as it finishes,
%                   origin_<r>.mat (under a temporary name, then renamed);
%                   a study started again with the same folder reads the
%                   origins found there and runs only the others ['': none]
%     'workers'     origins run at once [nproc]: with more than one (in
%                   Octave), each origin runs in a child process,
%                   octave-cli with the caller's path and folder, one
%                   thread of the plug-ins and of the BLAS (TVP_THREADS=1,
%                   OPENBLAS_NUM_THREADS=1); with 1, in this process
%     'stop_after'  run at most this many origins, then return the table
%                   of those done [Inf]
%     'timeout'     seconds an origin's child may run before it is ended
%                   and reported as failed [Inf]
%     'print'       a line per origin and the table at the end [true]
%     'plot'        a PNG file of TVP_PLOT_STUDY ['': none]
%
%   Every origin's draws come from its own seed, TVP_STUDY_SEED(seed, r)
%   (the model's 'seed' [2026]; the benchmark's own, if it sets one), in
%   the fit and in the forecast, so the table is the same bits whatever
%   the workers and whether the study was stopped and resumed.
%
%   Output struct:
%     horizons (1 x H), names, origins (the rows), dates (of the origins),
%     count (n x H: origins scored per variable and horizon), complete
%     (every origin done), computed (1 x O: done by this call, not read
%     from the folder), seconds (wall time of this call), workers
%     model, benchmark: rmse (n x H, of the predictive mean), log_score
%       (n x H, the average log predictive density), joint (1 x H, of all
%       variables jointly), and per origin: error and marginal (n x H x O),
%       joint_by_origin (1 x H x O); NaN for origins not done
%     rmse_ratio (model over benchmark), log_score_diff, joint_diff (model
%       minus benchmark: above 0 favours the model); with a benchmark
%
%   Errors: tvp_forecast_study:badOrigins, tvp_forecast_study:badHorizon,
%   tvp_forecast_study:badOption, tvp_forecast_study:otherStudy (the
%   folder holds an origin's file of other data or options),
%   tvp_forecast_study:originFailed (an origin's fit or forecast failed;
%   the message names the origin and gives its error; the origins that were
%   running finish first and are kept in the folder), and those of
%   TVP_CHECK_DATA.
%
%   Example:
%     tab = tvp_forecast_study(data, 2, 181:200, [1 4], 'sweeps', 400, 'burnin', 200, ...
%                              'benchmark', {'model', 'homoskedastic'}, 'folder', 'study');
%     tvp_plot_study('study.png', tab);
%
%   See also TVP_VAR, TVP_FORECAST, TVP_PLOT_STUDY, TVP_STUDY_SEED.

  if nargin < 2
    p = [];
  end
  tvp_check_data('tvp_forecast_study', data, p);
  if nargin < 4
    error('tvp_forecast_study:badHorizon', 'tvp_forecast_study(data, p, origins, h) needs origins and h');
  end
  [opt, model] = split_options(varargin);
  data = double(data);
  T0 = size(data, 1);
  whole = @(x) isnumeric(x) && isreal(x) && all(isfinite(x(:))) && all(x(:) == round(x(:)));
  if isempty(origins) || ~whole(origins) || any(origins(:) < p + 2) || any(origins(:) >= T0) || ...
     any(origins(:) >= 2^20) || any(diff(origins(:)) <= 0)
    error('tvp_forecast_study:badOrigins', ...
          ['origins must be increasing rows of data, each with rows after it to score: ' ...
           'from p + 2 = %d to T0 - 1 = %d'], p + 2, T0 - 1);
  end
  origins = origins(:)';
  if isempty(h) || ~whole(h) || any(h(:) < 1) || any(diff(h(:)) <= 0)
    error('tvp_forecast_study:badHorizon', 'h must be a horizon of at least 1 or increasing horizons');
  end
  if isscalar(h)
    horizons = 1:h;
  else
    horizons = h(:)';
  end
  check_choices(opt, T0);

  job.data = data;
  job.p = p;
  job.steps = horizons(end);
  job.model = model;
  job.benchmark = opt.benchmark(:)';
  job.paths = opt.paths;
  job.hold = logical(opt.hold);
  job.dates = opt.dates(:);
  job.folder = opt.folder;
  workers = opt.workers;
  if exist('OCTAVE_VERSION', 'builtin') == 0
    workers = 1;                         % the children are octave-cli
  elseif isempty(workers)
    workers = nproc();
  end

  started = tic;
  O = numel(origins);
  results = cell(1, O);
  if ~isempty(job.folder)
    if ~exist(job.folder, 'dir')
      mkdir(job.folder);
    end
    for k = 1:O
      results{k} = read_origin(job, origins(k));
    end
  end
  todo = find(cellfun(@isempty, results));
  todo = todo(1:min(numel(todo), opt.stop_after));
  computed = false(1, O);
  computed(todo) = true;
  if opt.print
    fprintf('forecast study: %d origins (rows %d to %d), horizons %s; %d in %s, %d to run on %d worker%s\n', ...
            O, origins(1), origins(end), mat2str(horizons), O - numel(find(cellfun(@isempty, results))), ...
            tvp_ifelse(isempty(job.folder), 'no folder', job.folder), numel(todo), ...
            min(workers, max(numel(todo), 1)), tvp_ifelse(min(workers, numel(todo)) == 1, '', 's'));
  end
  if workers <= 1 || numel(todo) <= 1
    for k = todo
      try
        results{k} = tvp_study_origin(job, origins(k));
      catch err
        error('tvp_forecast_study:originFailed', 'origin %d (row %d) failed: %s (%s)', k, ...
              origins(k), err.message, err.identifier);
      end
      report(opt, results{k}, k, O, started);
    end
  else
    results = run_children(job, origins, todo, results, workers, opt, started);
  end
  tab = summarise(results, origins, horizons, job, opt);
  tab.computed = computed;
  tab.seconds = toc(started);
  tab.workers = min(workers, max(numel(todo), 1));
  if opt.print
    print_table(tab);
  end
  if ~isempty(opt.plot)
    tvp_plot_study(opt.plot, tab);
  end
end

function [opt, model] = split_options(args)
  % The study's options from TVP_VAR's, by name; TVP_VAR_DEFAULTS owns
  % the names of the latter.
  defaults = struct('benchmark', {{}}, 'paths', 1, 'hold', false, 'folder', '', 'workers', [], ...
                    'stop_after', Inf, 'timeout', Inf, 'print', true, 'plot', '', 'dates', []);
  model_names = setdiff(fieldnames(tvp_var_defaults()), {'dates'});
  if mod(numel(args), 2) ~= 0
    error('tvp_forecast_study:badOption', 'options come in name, value pairs');
  end
  own = {};
  model = {};
  for i = 1:2:numel(args)
    name = args{i};
    if ischar(name) && any(strcmp(name, model_names))
      model = [model, args(i:i + 1)];  %#ok<AGROW>
    else
      own = [own, args(i:i + 1)];  %#ok<AGROW>
    end
  end
  try
    opt = tvp_options(defaults, own, 'tvp_forecast_study');
  catch err
    error('tvp_forecast_study:badOption', '%s, and those of tvp_var', err.message);
  end
  check_model_options(model, 'the model');
  if ~iscell(opt.benchmark) || mod(numel(opt.benchmark), 2) ~= 0
    error('tvp_forecast_study:badOption', 'benchmark must be a cell of tvp_var''s name, value pairs');
  end
  check_model_options(opt.benchmark, 'the benchmark');
  for i = 1:2:numel(opt.benchmark)
    if ~ischar(opt.benchmark{i}) || ~any(strcmp(opt.benchmark{i}, model_names))
      error('tvp_forecast_study:badOption', 'the benchmark''s option %s is not one of tvp_var''s', ...
            tvp_value_text(opt.benchmark{i}));
    end
  end
end

function check_model_options(pairs, which_model)
  for i = 1:2:numel(pairs)
    if ischar(pairs{i}) && any(strcmp(pairs{i}, {'store', 'callback', 'every'}))
      error('tvp_forecast_study:badOption', ...
            'the study sets tvp_var''s ''%s'' itself: leave it out of the options of %s', pairs{i}, ...
            which_model);
    end
  end
  seeds = find(strcmp(pairs(1:2:end), 'seed'));
  for i = seeds
    seed = pairs{2 * i};
    if ~isscalar(seed) || ~isnumeric(seed) || ~isreal(seed) || seed ~= round(seed) || seed < 0 || ~isfinite(seed)
      error('tvp_forecast_study:badOption', 'the seed of %s must be a whole number of at least 0', ...
            which_model);
    end
  end
end

function check_choices(opt, T0)
  whole = @(x) isscalar(x) && isnumeric(x) && isreal(x) && x == round(x);
  if ~isempty(opt.workers) && (~whole(opt.workers) || opt.workers < 1)
    error('tvp_forecast_study:badOption', 'workers must be a whole number of at least 1');
  end
  if ~isscalar(opt.stop_after) || ~isnumeric(opt.stop_after) || ~(opt.stop_after >= 0) || ...
     (isfinite(opt.stop_after) && opt.stop_after ~= round(opt.stop_after))
    error('tvp_forecast_study:badOption', 'stop_after must be a whole number of at least 0, or Inf');
  end
  if ~whole(opt.paths) || opt.paths < 1 || ~isscalar(opt.hold) || ~(islogical(opt.hold) || isnumeric(opt.hold))
    error('tvp_forecast_study:badOption', 'paths must be a whole number of at least 1, hold true or false');
  end
  if ~isscalar(opt.timeout) || ~isnumeric(opt.timeout) || ~(opt.timeout > 0)
    error('tvp_forecast_study:badOption', 'timeout must be a number of seconds above 0, or Inf');
  end
  if ~ischar(opt.folder) || ~ischar(opt.plot)
    error('tvp_forecast_study:badOption', 'folder and plot are names of a folder and a file');
  end
  if ~isempty(opt.dates) && numel(opt.dates) ~= T0
    error('tvp_forecast_study:badOption', 'dates must have one element per row of data (%d), not %d', ...
          T0, numel(opt.dates));
  end
end

function res = read_origin(job, row)
  % An origin's result from the folder, or [] when it has none there (or a
  % file that cannot be read: it is run again and overwritten).
  res = [];
  file = fullfile(job.folder, sprintf('origin_%d.mat', row));
  if ~exist(file, 'file')
    return;
  end
  try
    loaded = load(file);
    got = loaded.value;
    whole_file = isstruct(got) && isfield(got, 'complete') && isequal(got.complete, true);
  catch
    whole_file = false;
  end
  if ~whole_file
    return;
  end
  if ~isequaln(got.config, tvp_study_origin(job, row, 'config'))
    error('tvp_forecast_study:otherStudy', ...
          ['%s is the result of another study (other data, horizons or options): ' ...
           'give another folder, or delete the file'], file);
  end
  res = got;
end

function results = run_children(job, origins, todo, results, workers, opt, started)
  % Up to `workers` children at once, one origin each, polled every few
  % hundredths of a second; a child that ends without its origin's file
  % is a failure, reported with the error it wrote (or its output).
  folder = job.folder;
  scratch = '';
  if isempty(folder)
    scratch = tempname();
    mkdir(scratch);
    folder = scratch;
    job.folder = scratch;
  end
  job.path = path();
  job.pwd = pwd();
  job_file = fullfile(folder, sprintf('study_job.%d.mat', getpid()));
  save(job_file, '-mat', 'job');
  live = containers.Map('KeyType', 'double', 'ValueType', 'double');
  cleanup = onCleanup(@() end_study(live, job_file, scratch));
  octave = fullfile(__octave_config_info__('bindir'), 'octave-cli');
  if ~exist(octave, 'file')
    octave = 'octave-cli';
  end
  here = fileparts(mfilename('fullpath'));
  queue = todo;
  failure = '';
  failed_log = '';
  since = containers.Map('KeyType', 'double', 'ValueType', 'any');
  O = numel(origins);
  while ~isempty(queue) || live.Count > 0
    while live.Count < workers && ~isempty(queue) && isempty(failure)
      k = queue(1);
      queue(1) = [];
      row = origins(k);
      base = fullfile(folder, sprintf('origin_%d', row));
      delete_if([base '.err']);
      code = sprintf('addpath(''%s''); tvp_study_origin(''%s'', %d);', strrep(here, '''', ''''''), ...
                     strrep(job_file, '''', ''''''), row);
      command = sprintf(['cd %s && TVP_THREADS=1 OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 exec %s ' ...
                         '--norc --no-history --no-window-system --eval %s > %s 2>&1'], ...
                        shell_quoted(pwd()), shell_quoted(octave), shell_quoted(code), ...
                        shell_quoted([base '.log']));
      pid = system(command, false, 'async');
      live(pid) = k;
      since(pid) = tic;
    end
    pids = cell2mat(keys(live));
    for pid = pids
      k = live(pid);
      row = origins(k);
      base = fullfile(folder, sprintf('origin_%d', row));
      [done, status] = waitpid(pid, WNOHANG);
      timed_out = done ~= pid && toc(since(pid)) > opt.timeout;
      if timed_out
        kill(pid, SIG().KILL);
        waitpid(pid);
        done = pid;
      end
      if done ~= pid
        continue;
      end
      remove(live, pid);
      remove(since, pid);
      res = [];
      if ~timed_out && exist([base '.mat'], 'file')
        loaded = load([base '.mat']);
        res = loaded.value;
      end
      if ~isempty(res) && WIFEXITED(status) && WEXITSTATUS(status) == 0
        results{k} = res;
        delete_if([base '.log']);
        report(opt, res, k, O, started);
      elseif isempty(failure)
        if timed_out
          why = sprintf('it ran for more than the timeout of %g s and was ended', opt.timeout);
        else
          why = child_error(base, status);
        end
        failure = sprintf('origin %d (row %d) failed: %s', k, row, why);
        failed_log = [base '.log'];
      end
    end
    if ~isempty(failure) && live.Count == 0
      if isempty(scratch) && exist(failed_log, 'file')
        failure = sprintf('%s (its output: %s)', failure, failed_log);
      end
      error('tvp_forecast_study:originFailed', '%s', failure);
    end
    if live.Count > 0
      pause(0.05);
    end
  end
end

function why = child_error(base, status)
  % The error the child wrote, else the end of its output.
  why = '';
  if exist([base '.err'], 'file')
    try
      loaded = load([base '.err']);
      why = sprintf('%s (%s)', loaded.value.message, loaded.value.identifier);
    catch
      why = '';
    end
  end
  if isempty(why)
    text = '';
    if exist([base '.log'], 'file')
      text = strtrim(fileread([base '.log']));
      if numel(text) > 2000
        text = text(end - 1999:end);
      end
    end
    if WIFEXITED(status)
      why = sprintf('its process ended with status %d and no result: %s', WEXITSTATUS(status), text);
    else
      why = sprintf('its process was ended by signal %d: %s', WTERMSIG(status), text);
    end
  end
end

function end_study(live, job_file, scratch)
  % Every child still running is ended (an interrupted or failed study
  % leaves no process behind); the job file and a scratch folder go.
  pids = cell2mat(keys(live));
  for pid = pids
    kill(pid, SIG().KILL);
    waitpid(pid);
  end
  delete_if(job_file);
  if ~isempty(scratch) && exist(scratch, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(scratch, 's');
  end
end

function s = shell_quoted(s)
  s = ['''' strrep(s, '''', '''\''''') ''''];
end

function delete_if(file)
  if exist(file, 'file')
    delete(file);
  end
end

function report(opt, res, k, O, started)
  if opt.print
    fprintf('  origin %3d of %d (row %d, %g) done in %6.1f s; %7.1f s taken\n', k, O, res.row, ...
            res.date, res.seconds, toc(started));
    tvp_flush();
  end
end

function tab = summarise(results, origins, horizons, job, opt)
  n = size(job.data, 2);
  O = numel(origins);
  H = numel(horizons);
  done = ~cellfun(@isempty, results);
  tab.horizons = horizons;
  names = {};
  for i = 1:2:numel(job.model)
    if strcmp(job.model{i}, 'names')
      names = job.model{i + 1};
    end
  end
  if isempty(names)
    names = arrayfun(@(i) sprintf('y%d', i), 1:n, 'UniformOutput', false);
  end
  tab.names = reshape(names, 1, n);
  tab.origins = origins;
  if isempty(job.dates)
    tab.dates = origins;
  else
    tab.dates = job.dates(origins)';
  end
  tab.complete = all(done);
  tab.done = done;
  tab.model = scores(results, 'model', n, H, O, horizons);
  tab.count = sum(~isnan(tab.model.error), 3);
  tab.benchmark = [];
  if ~isempty(job.benchmark)
    tab.benchmark = scores(results, 'benchmark', n, H, O, horizons);
    tab.rmse_ratio = tab.model.rmse ./ tab.benchmark.rmse;
    tab.log_score_diff = tab.model.log_score - tab.benchmark.log_score;
    tab.joint_diff = tab.model.joint - tab.benchmark.joint;
  end
  tab.model_options = job.model;
  tab.benchmark_options = job.benchmark;
end

function s = scores(results, which_model, n, H, O, horizons)
  % Averages over the origins in their order, each element over the
  % origins where it was scored (NaN past the data is left out).
  s.error = NaN(n, H, O);
  s.marginal = NaN(n, H, O);
  s.joint_by_origin = NaN(1, H, O);
  for k = 1:O
    if isempty(results{k})
      continue;
    end
    r = results{k}.(which_model);
    s.error(:, :, k) = r.error(:, horizons);
    s.marginal(:, :, k) = r.log_score(:, horizons);
    s.joint_by_origin(:, :, k) = r.joint(:, horizons);
  end
  s.rmse = sqrt(mean_known(s.error .^ 2));
  s.log_score = mean_known(s.marginal);
  s.joint = mean_known(s.joint_by_origin);
end

function m = mean_known(x)
  known = ~isnan(x);
  x(~known) = 0;
  m = sum(x, 3) ./ sum(known, 3);
end

function print_table(tab)
  fprintf('\n%d of %d origins', sum(tab.done), numel(tab.origins));
  if ~isempty(tab.benchmark)
    fprintf('; model / benchmark RMSE, and model - benchmark average log score');
  end
  fprintf('\n%-10s %4s %9s %9s %7s %9s %9s %8s\n', 'variable', 'h', 'RMSE', 'bench', 'ratio', ...
          'log score', 'bench', 'diff');
  rows = [tab.names, {'joint'}];
  for i = 1:numel(rows)
    for s = 1:numel(tab.horizons)
      if i <= numel(tab.names)
        rmse = tab.model.rmse(i, s);
        ls = tab.model.log_score(i, s);
      else
        rmse = NaN;
        ls = tab.model.joint(s);
      end
      if isempty(tab.benchmark)
        fprintf('%-10s %4d %9s %9s %7s %9.3f\n', rows{i}, tab.horizons(s), number(rmse, 9), '', '', ls);
      else
        if i <= numel(tab.names)
          brmse = tab.benchmark.rmse(i, s);
          bls = tab.benchmark.log_score(i, s);
        else
          brmse = NaN;
          bls = tab.benchmark.joint(s);
        end
        fprintf('%-10s %4d %9s %9s %7s %9.3f %9.3f %8.3f\n', rows{i}, tab.horizons(s), number(rmse, 9), ...
                number(brmse, 9), number(rmse / brmse, 7), ls, bls, ls - bls);
      end
    end
  end
  fprintf('%.1f s on %d worker%s\n', tab.seconds, tab.workers, tvp_ifelse(tab.workers == 1, '', 's'));
end

function s = number(x, width)
  % Blank for the joint row, which has no RMSE.
  if isnan(x)
    s = '';
  else
    s = sprintf('%*.3f', width, x);
  end
end
