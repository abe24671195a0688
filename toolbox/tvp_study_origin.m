function res = tvp_study_origin(job, row, what)
%TVP_STUDY_ORIGIN  One origin of TVP_FORECAST_STUDY: fit, forecast, score.
%   res = tvp_study_origin(job, row)
%   tvp_study_origin(job_file, row)
%   config = tvp_study_origin(job, row, 'config')
%
%   The work of one forecast origin, the same in the study's own process
%   and in its child processes: the model (and the benchmark) fitted by
%   TVP_VAR on rows 1..row of job.data, forecast job.steps periods ahead
%   by TVP_FORECAST, scored against rows row+1..row+steps (NaN past the
%   data). With job.folder not empty the result is written there as
%   origin_<row>.mat, under a temporary name first and then renamed, so
%   that a file of that name is always whole. Called with the name of a
%   job file (a child of the study), it takes the caller's path and
%   folder from the job, and on a failure writes origin_<row>.err (the
%   error's identifier and message) before it rethrows.
%
%   job is the struct TVP_FORECAST_STUDY makes (data, p, steps, model and
%   benchmark as cells of TVP_VAR options, paths, hold, dates, folder);
%   res holds row, date, the seeds, realised (steps x n), and for the
%   model and the benchmark (empty without one) the predictive mean
%   (n x steps), error (realised' - mean), log_score (n x steps), joint
%   (1 x steps) and seconds; config (what makes the origin's result, to
%   tell a file of another study: the third form gives it alone) and
%   complete = true.
%
%   Not for direct use: see TVP_FORECAST_STUDY.

  if nargin > 2 && strcmp(what, 'config')
    res = config_of(job, row);
    return;
  end
  if ischar(job)
    run_as_child(job, row);
    return;
  end
  started = tic;
  T0 = size(job.data, 1);
  n = size(job.data, 2);
  realised = NaN(job.steps, n);
  known = row + 1:min(row + job.steps, T0);
  realised(known - row, :) = job.data(known, :);
  res.row = row;
  res.date = row;
  if ~isempty(job.dates)
    res.date = job.dates(row);
  end
  res.realised = realised;
  [res.model, res.seed] = fit_and_score(job, job.model, row, realised);
  res.benchmark = [];
  res.benchmark_seed = [];
  if ~isempty(job.benchmark)
    [res.benchmark, res.benchmark_seed] = fit_and_score(job, [job.model, job.benchmark], row, realised);
  end
  res.config = config_of(job, row);
  res.seconds = toc(started);
  res.complete = true;
  if ~isempty(job.folder)
    write_atomically(origin_file(job.folder, row), res);
  end
end

function [out, seed] = fit_and_score(job, options, row, realised)
  % options: TVP_VAR's pairs, a later value of a name over an earlier one.
  opt = tvp_options(tvp_var_defaults(), options, 'tvp_forecast_study');
  seed = tvp_study_seed(opt.seed, row);
  sv = strcmp(opt.model, 'sv');
  % What TVP_FORECAST reads of this model, and no more.
  store = {'beta'};
  if ~job.hold
    if logical(opt.coefficient_sv)
      store = [store, {'logv', 'Wv'}];
    else
      store{end + 1} = 'Q';
    end
  end
  if sv
    store = [store, {'A', 'logh'}];
    if ~job.hold
      store{end + 1} = 'W';
      if logical(opt.drifting_A)
        store{end + 1} = 'S';
      end
    end
  else
    store{end + 1} = 'Sigma';
  end
  args = [options, {'seed', seed, 'every', 0, 'store', store}];
  if ~isempty(job.dates)
    args = [args, {'dates', job.dates(1:row)}];
  end
  started = tic;
  post = tvp_var(job.data(1:row, :), job.p, args{:});
  fc = tvp_forecast(post, job.steps, 'paths', job.paths, 'hold', job.hold, 'seed', seed, ...
                    'realised', realised);
  out.mean = fc.mean;
  out.error = realised' - fc.mean;
  out.log_score = fc.log_score.marginal;
  out.joint = fc.log_score.joint;
  out.seconds = toc(started);
end

function config = config_of(job, row)
  % Everything the origin's result depends on: the rows it is fitted to
  % and scored on, and the options.
  config.data = job.data(1:min(row + job.steps, size(job.data, 1)), :);
  config.p = job.p;
  config.steps = job.steps;
  % The options as TVP_VAR reads them, so that their order and a default
  % given or left out make no other study.
  config.model = tvp_options(tvp_var_defaults(), job.model, 'tvp_forecast_study');
  config.benchmark = [];
  if ~isempty(job.benchmark)
    config.benchmark = tvp_options(tvp_var_defaults(), [job.model, job.benchmark], 'tvp_forecast_study');
  end
  config.paths = job.paths;
  config.hold = logical(job.hold);
  config.dates = [];
  if ~isempty(job.dates)
    config.dates = job.dates(1:row);
  end
end

function run_as_child(job_file, row)
  loaded = load(job_file);
  job = loaded.job;
  path(job.path);
  cd(job.pwd);
  try
    tvp_study_origin(job, row);
  catch err
    failure.identifier = err.identifier;
    failure.message = err.message;
    failure.stack = err.stack;
    write_atomically(fullfile(job.folder, sprintf('origin_%d.err', row)), failure);
    rethrow(err);
  end
end

function file = origin_file(folder, row)
  file = fullfile(folder, sprintf('origin_%d.mat', row));
end

function write_atomically(file, value)
  % A reader sees the whole file or none: the rename within one folder is
  % atomic, the save is not.
  partial = sprintf('%s.%d.tmp', file, process_id());
  save(partial, '-mat', 'value');
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    [status, msg] = rename(partial, file);
    if status ~= 0
      error('tvp_forecast_study:write', 'cannot rename %s to %s: %s', partial, file, msg);
    end
  else
    movefile(partial, file, 'f');
  end
end

function id = process_id()
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    id = getpid();
  else
    id = feature('getpid');
  end
end
