function test_toolbox_study()
  % tvp_forecast_study: one origin against tvp_var and tvp_forecast called
  % by hand with the documented seed, the table's averages against the
  % origins' errors and scores; the same table bit for bit in-process and
  % in two children, and when stopped (by stop_after, or by deleting
  % origins' files) and resumed, with only the missing origins run again;
  % a failing origin and a hung one reported as failures; a folder of
  % another study refused; the refusals by identifier; the plot. Small
  % models and few sweeps: each fit takes milliseconds, the children's
  % start most of the time.
  [data, opts] = small_study();
  origins = 36:39;
  straight = tvp_forecast_study(data, 1, origins, 2, opts{:}, 'workers', 1);
  check_one_origin(data, opts, origins, straight);
  check_averages(straight);
  check_workers_and_resume(data, opts, origins, straight);
  check_failures(data, opts);
  check_other_study(data, opts);
  check_refusals(data, opts);
  check_plot(straight, data, opts);
  check_drifting_models(data, opts);
end

function check_drifting_models(data, opts)
  % The models whose forecasts read more than the constant ones' (the
  % drifting A_t's S, the drifting variances' log v and Wv): an unheld
  % study of each keeps what its forecast needs, and scores.
  tab = tvp_forecast_study(data, 1, 38:39, 1, opts{:}, 'drifting_A', true, ...
                           'benchmark', {'coefficient_sv', true}, 'workers', 1);
  if ~all(isfinite(tab.model.marginal(:))) || ~all(isfinite(tab.benchmark.marginal(:)))
    error('study:driftingModels', 'a drifting model''s study has scores that are not finite');
  end
end

function [data, opts] = small_study()
  rand('seed', 5); randn('seed', 5);
  data = cumsum(0.3 * randn(40, 2)) + randn(40, 2);
  opts = {'sweeps', 30, 'burnin', 10, 'tau', 10, 'seed', 17, 'print', false, ...
          'benchmark', {'model', 'homoskedastic'}, 'timeout', 120};
end

function check_one_origin(data, opts, origins, tab)
  % Origin 3 by hand: the fit on rows 1..r and the forecast, both with the
  % seed tvp_study_seed(17, r), scored against rows r+1, r+2.
  k = 3;
  r = origins(k);
  s = tvp_study_seed(17, r);
  if s ~= 17 * 2^20 + r
    error('study:seed', 'tvp_study_seed(17, %d) is %d, not 17*2^20 + %d', r, s, r);
  end
  for which = {'model', 'benchmark'}
    model = tvp_ifelse(strcmp(which{1}, 'model'), 'sv', 'homoskedastic');
    post = tvp_var(data(1:r, :), 1, 'model', model, 'sweeps', 30, 'burnin', 10, 'tau', 10, ...
                   'seed', s, 'every', 0);
    realised = data(r + 1:r + 2, :);
    fc = tvp_forecast(post, 2, 'seed', s, 'realised', realised);
    got = tab.(which{1});
    if ~bits_equal(got.error(:, :, k), realised' - fc.mean) || ...
       ~bits_equal(got.marginal(:, :, k), fc.log_score.marginal) || ...
       ~bits_equal(got.joint_by_origin(:, :, k), fc.log_score.joint)
      error('study:oneOrigin', '%s, origin %d: the study''s scores are not those of the fit by hand', ...
            which{1}, r);
    end
  end
end

function check_averages(tab)
  % The last origin has no row two steps on: its 2-step scores are NaN and
  % left out of the averages.
  if ~isequal(tab.count, [4 3; 4 3]) || ~all(isnan(tab.model.error(:, 2, 4)))
    error('study:count', 'the origins scored per horizon are %s, not [4 3; 4 3]', mat2str(tab.count));
  end
  for which = {'model', 'benchmark'}
    s = tab.(which{1});
    for h = 1:2
      used = 1:4 - (h == 2);
      rmse = sqrt(mean(s.error(:, h, used) .^ 2, 3));
      ls = mean(s.marginal(:, h, used), 3);
      joint = mean(s.joint_by_origin(1, h, used), 3);
      if any(abs([rmse; ls; joint] - [s.rmse(:, h); s.log_score(:, h); s.joint(h)]) > 1e-12)
        error('study:averages', '%s, horizon %d: the averages are not those of the origins', which{1}, h);
      end
    end
  end
  if any(abs(tab.rmse_ratio(:) - tab.model.rmse(:) ./ tab.benchmark.rmse(:)) > 0) || ...
     any(abs(tab.joint_diff - (tab.model.joint - tab.benchmark.joint)) > 0)
    error('study:ratios', 'the ratios and differences are not the model''s against the benchmark''s');
  end
end

function check_workers_and_resume(data, opts, origins, straight)
  folder = tempname();
  cleanup = onCleanup(@() remove_folder(folder));
  % kind of run, options of the call, origins it must compute
  runs = {
    'two workers',             {'workers', 2},                       1:4
    'nothing left to run',     {'workers', 2},                       zeros(1, 0)
    'after deleting two',      {'workers', 2, 'delete', [2 4]},      [2 4]
    'one worker, one deleted', {'workers', 1, 'delete', 1},          1
  };
  for i = 1:rows(runs)
    [label, args, expected] = runs{i, :};
    at = find(strcmp(args(1:2:end), 'delete'));
    if ~isempty(at)
      for k = args{2 * at}
        delete(fullfile(folder, sprintf('origin_%d.mat', origins(k))));
      end
      args(2 * at - 1:2 * at) = [];
    end
    tab = tvp_forecast_study(data, 1, origins, 2, opts{:}, args{:}, 'folder', folder);
    if ~isequal(find(tab.computed), expected)
      error('study:resumeRan', '%s: ran origins %s, not %s', label, mat2str(find(tab.computed)), ...
            mat2str(expected));
    end
    same_table(tab, straight, label);
  end
  % A resume reads an origin's file rather than running it again: a file
  % whose scores were changed (its options left alone) shows in the table.
  file = fullfile(folder, sprintf('origin_%d.mat', origins(2)));
  loaded = load(file);
  value = loaded.value;
  value.model.error = value.model.error + 1;
  save(file, '-mat', 'value');
  tab = tvp_forecast_study(data, 1, origins, 2, opts{:}, 'workers', 2, 'folder', folder);
  if any(tab.computed) || ~bits_equal(tab.model.error(:, :, 2), straight.model.error(:, :, 2) + 1)
    error('study:readBack', 'the resumed study did not take origin 2 from its file');
  end
  % Stopped after two origins (in children), then resumed in-process.
  stopped = tempname();
  cleanup2 = onCleanup(@() remove_folder(stopped));
  part = tvp_forecast_study(data, 1, origins, 2, opts{:}, 'workers', 2, 'folder', stopped, 'stop_after', 2);
  if part.complete || ~isequal(part.done, [true true false false]) || ~all(isnan(part.model.error(:, 1, 3)))
    error('study:stopAfter', 'stop_after 2 did not stop after the first two origins');
  end
  files = dir(fullfile(stopped, '*'));
  names = setdiff({files.name}, {'.', '..'});
  if ~isequal(sort(names), {'origin_36.mat', 'origin_37.mat'})
    error('study:leftovers', 'the stopped study left %s in its folder', strjoin(names, ', '));
  end
  resumed = tvp_forecast_study(data, 1, origins, 2, opts{:}, 'workers', 1, 'folder', stopped);
  if ~isequal(find(resumed.computed), [3 4]) || ~resumed.complete
    error('study:resumeRan', 'the resumed study ran origins %s, not [3 4]', mat2str(find(resumed.computed)));
  end
  same_table(resumed, straight, 'stopped and resumed');
end

function same_table(a, b, label)
  for which = {'model', 'benchmark'}
    for f = {'error', 'marginal', 'joint_by_origin', 'rmse', 'log_score', 'joint'}
      if ~bits_equal(a.(which{1}).(f{1}), b.(which{1}).(f{1}))
        error('study:bits', '%s: the %s''s %s differ from the run straight through', label, which{1}, f{1});
      end
    end
  end
  for f = {'rmse_ratio', 'log_score_diff', 'joint_diff'}
    if ~bits_equal(a.(f{1}), b.(f{1}))
      error('study:bits', '%s: %s differs from the run straight through', label, f{1});
    end
  end
end

function check_failures(data, opts)
  % Row 32 unknown: origin 31 is scored without it, origin 32 cannot be
  % fitted. The origins before it are kept for a resume; a hung child is
  % ended at the timeout.
  data(32, 2) = NaN;
  for workers = [1 2]
    folder = tempname();
    cleanup = onCleanup(@() remove_folder(folder));
    try
      tvp_forecast_study(data, 1, 29:34, 2, opts{:}, 'workers', workers, 'folder', folder);
      error('study:noFailure', 'workers %d: an origin that cannot be fitted was not reported', workers);
    catch err
      if ~strcmp(err.identifier, 'tvp_forecast_study:originFailed') || ...
         isempty(strfind(err.message, 'origin 4 (row 32) failed: data(32, 2) is not a finite number'))
        error('study:failure', 'workers %d: got %s (%s)', workers, err.identifier, err.message);
      end
    end
    for r = 29:31
      if ~exist(fullfile(folder, sprintf('origin_%d.mat', r)), 'file')
        error('study:keptOrigins', 'workers %d: origin %d was not kept after the failure', workers, r);
      end
    end
    clear cleanup;
  end
  slow = [opts, {'sweeps', 2e6, 'burnin', 0, 'thin', 1e5, 'timeout', 1}];
  started = tic;
  try
    tvp_forecast_study(data(1:31, :), 1, [29 30], 1, slow{:}, 'workers', 2);
    error('study:noTimeout', 'an origin that runs past the timeout was not ended');
  catch err
    if ~strcmp(err.identifier, 'tvp_forecast_study:originFailed') || isempty(strfind(err.message, 'timeout'))
      error('study:timeout', 'got %s (%s)', err.identifier, err.message);
    end
  end
  if toc(started) > 30
    error('study:timeoutLate', 'the hung origins were ended after %.0f s, not at their timeout', toc(started));
  end
end

function check_other_study(data, opts)
  folder = tempname();
  cleanup = onCleanup(@() remove_folder(folder));
  tvp_forecast_study(data, 1, 30, 1, opts{:}, 'workers', 1, 'folder', folder);
  % another sweep count, other data, another horizon
  cases = {
    {data, 1, 30, 1, opts{:}, 'sweeps', 31}
    {data + 1, 1, 30, 1, opts{:}}
    {data, 1, 30, 2, opts{:}}
  };
  for i = 1:numel(cases)
    expect_error('tvp_forecast_study:otherStudy', @tvp_forecast_study, cases{i}{:}, 'folder', folder);
  end
end

function check_refusals(data, opts)
  % identifier, arguments after data
  cases = {
    'tvp_forecast_study:badOrigins', {1, [31 30], 1}
    'tvp_forecast_study:badOrigins', {1, 40, 1}
    'tvp_forecast_study:badOrigins', {1, 2, 1}
    'tvp_forecast_study:badOrigins', {1, 30.5, 1}
    'tvp_forecast_study:badHorizon', {1, 30, 0}
    'tvp_forecast_study:badHorizon', {1, 30, [4 1]}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'store', {'beta'}}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'colour', 1}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'benchmark', {'colour', 1}}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'benchmark', {'every', 1}}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'workers', 0}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'paths', 0}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'stop_after', -1}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'timeout', 0}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'seed', -1}
    'tvp_forecast_study:badOption',  {1, 30, 1, 'dates', 1:3}
    'tvp_forecast_study:badLag',     {-1, 30, 1}
  };
  for i = 1:rows(cases)
    [id, args] = cases{i, :};
    expect_error(id, @tvp_forecast_study, data, args{:});
  end
end

function check_plot(tab, data, opts)
  png = [tempname() '.png'];
  cleanup = onCleanup(@() delete_if(png));
  % No benchmark, the plot by the study's option; then both by tvp_plot_study.
  alone = tvp_forecast_study(data, 1, 30:31, 1, opts{1:end - 4}, 'workers', 1, 'plot', png);
  for t = {[], tab, alone}
    if ~isempty(t{1})
      tvp_plot_study(png, t{1});
    end
    info = dir(png);
    f = fopen(png, 'r');
    magic = fread(f, 4, 'uint8')';
    fclose(f);
    if isempty(info) || info.bytes < 1000 || ~isequal(magic, [137 80 78 71])
      error('study:plot', 'tvp_plot_study wrote no PNG');
    end
    delete(png);
  end
  expect_error('tvp_plot_study:badStudy', @tvp_plot_study, png, struct('model', 1));
end

function remove_folder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end

function delete_if(file)
  if exist(file, 'file')
    delete(file);
  end
end
