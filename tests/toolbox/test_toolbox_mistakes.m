function test_toolbox_mistakes()
  % The mistakes a new user makes with the toolbox, each refused (or
  % warned of) by the function called, under its own identifier, in a
  % message short enough to read (under 300 characters) that names what
  % was given; and the warning of a host BLAS that spins its threads,
  % given once per session and silenced by its identifier.
  check_refusals();
  check_few_periods_warning();
  check_blas_threads_warning();
end

function check_refusals()
  rng(8);
  data = randn(200, 3);
  missing = [tempname() '.csv'];
  irf = small_irf();
  png = [tempname() '.png'];
  cleanup = onCleanup(@() remove(png));
  short = {'sweeps', 3, 'burnin', 1, 'every', 0};
  nothing_kept = tvp_var(data, 1, 'sweeps', 3, 'burnin', 2, 'thin', 2, 'every', 0);
  % identifier, function, arguments, a text the message must hold
  cases = {
    'tvp_var:swappedArguments',            @tvp_var,            {2, data},                   'tvp_var(data, 2)'
    'tvp_var:transposedData',              @tvp_var,            {data', 2},                  'data is 3 × 200: one row per period is expected; transpose it'
    'tvp_var:badLag',                      @tvp_var,            {data},                      'needs the lag order p'
    'tvp_var:badLag',                      @tvp_var,            {data, []},                  'needs the lag order p'
    'tvp_var:badLag',                      @tvp_var,            {data, 1.5},                 '1.5'
    'tvp_var:badLag',                      @tvp_var,            {data, -1},                  '-1'
    'tvp_var:badLag',                      @tvp_var,            {data, [1 2]},               '1 × 2'
    'tvp_var:badData',                     @tvp_var,            {'abc', 1},                  'char'
    'tvp_var:badData',                     @tvp_var,            {data + 1i, 1},              'complex'
    'tvp_var:badSeed',                     @tvp_var,            {data, 1, 'seed', -1, short{:}},   '-1'
    'tvp_var:badSeed',                     @tvp_var,            {data, 1, 'seed', 2.5, short{:}},  '2.5'
    'tvp_var:badSeed',                     @tvp_var,            {data, 1, 'seed', 'a', short{:}},  'char'
    'tvp_training_prior:swappedArguments', @tvp_training_prior, {2, data},                   'tvp_training_prior(data, 2)'
    'tvp_training_prior:transposedData',   @tvp_training_prior, {data', 2},                  'data is 3 × 200'
    'tvp_training_prior:badLag',           @tvp_training_prior, {data},                      'needs the lag order p'
    'tvp_plot_irf:badShock',               @tvp_plot_irf,       {png, irf, 4},               'n = 3'
    'tvp_plot_irf:badShock',               @tvp_plot_irf,       {png, irf, 0},               'not 0'
    'tvp_plot_irf:badShock',               @tvp_plot_irf,       {png, irf, 1.5},             'not 1.5'
    'tvp_plot_irf:badIrf',                 @tvp_plot_irf,       {png, struct('median', 1), 1}, 'tvp_irf'
    'tvp_plot_irf:badLabels',              @tvp_plot_irf,       {png, irf, 1, 'labels', {'a', 'b'}}, '1 string'
    'tvp_diagnostics:noDraws',             @tvp_diagnostics,    {nothing_kept},              'post.kept = 0'
    'tvp_diagnostics:badPost',             @tvp_diagnostics,    {irf},                       'tvp_var returns'
    'tvp_read_csv:noFile',                 @tvp_read_csv,       {missing},                   missing
    'tvp_read_csv:badFile',                @tvp_read_csv,       {3},                         'double'
  };
  for i = 1:size(cases, 1)
    [id, fn, args, held] = cases{i, :};
    try
      fn(args{:});
      error('mistakes:noError', 'case %d: expected %s, got no error', i, id);
    catch err
      if ~strcmp(err.identifier, id)
        error('mistakes:wrongId', 'case %d: expected %s, got %s (%s)', i, id, err.identifier, ...
              err.message);
      end
      expect_short(i, err.message, held);
    end
  end
  if exist(png, 'file')
    error('mistakes:plotWritten', 'a refused plot was written to %s', png);
  end
  % The same small responses plot, as asked.
  tvp_plot_irf(png, irf, 2, 'labels', {'2001Q1'});
  fid = fopen(png, 'r');
  magic = fread(fid, 8, 'uint8')';
  fclose(fid);
  if ~isequal(magic, [137 80 78 71 13 10 26 10])
    error('mistakes:plot', 'tvp_plot_irf wrote no PNG to %s', png);
  end
end

function irf = small_irf()
  % What tvp_irf hands back, for n = 3 variables, one date, horizon 4.
  n = 3;
  H = 5;
  m = reshape(1:n * n * H, n, n, H) / 10;
  irf = struct('median', m, 'lo', m - 0.1, 'hi', m + 0.1, 'dates', 2001, 'periods', 1, ...
               'horizon', H - 1, 'bands', [0.05 0.95], 'names', {{'a', 'b', 'c'}}, ...
               'shock_size', 'unit');
end

function check_few_periods_warning()
  % 45 rows, p = 2 and the default training sample of 40 leave 3 periods:
  % the run goes on, with the counts in the warning.
  rng(9);
  data = randn(45, 3);
  state = warning('off', 'tvp_var:blasThreads');
  restore = onCleanup(@() warning(state));
  lastwarn('');
  post = tvp_var(data, 2, 'sweeps', 3, 'burnin', 1, 'every', 0);
  [message, id] = lastwarn();
  if ~strcmp(id, 'tvp_var:fewPeriods') || post.d.T ~= 3
    error('mistakes:fewPeriods', 'T = %d with the warning %s (%s)', post.d.T, id, message);
  end
  expect_short(0, message, 'T = 3 periods (rows 43 to 45 of 45), fewer than the 40');
  lastwarn('');
  tvp_var(randn(90, 3), 2, 'sweeps', 3, 'burnin', 1, 'every', 0);
  [~, id] = lastwarn();
  if strcmp(id, 'tvp_var:fewPeriods')
    error('mistakes:fewPeriodsFalse', '48 periods against a training sample of 40 were warned of');
  end
end

function check_blas_threads_warning()
  % The thread count OpenBLAS takes is the first of these variables that
  % is set, else one per processor. The note is empty unless the BLAS
  % loaded is OpenBLAS on more than one thread; tvp_var gives it once per
  % session as tvp_var:blasThreads, and not at all when that is off.
  names = {'OPENBLAS_NUM_THREADS', 'GOTO_NUM_THREADS', 'OMP_NUM_THREADS'};
  saved = cellfun(@getenv, names, 'UniformOutput', false);
  restore = onCleanup(@() restore_env(names, saved));
  openblas = ~isempty(regexpi(version('-blas'), 'openblas', 'once'));
  % variables set (name, value, ...), whether the note is expected
  cases = {
    {'OPENBLAS_NUM_THREADS', '1'},                           false
    {'OPENBLAS_NUM_THREADS', '1', 'OMP_NUM_THREADS', '8'},   false
    {'OMP_NUM_THREADS', '1'},                                false
    {'GOTO_NUM_THREADS', '1', 'OMP_NUM_THREADS', '8'},       false
    {'OPENBLAS_NUM_THREADS', '4'},                           openblas
    {'OMP_NUM_THREADS', '3'},                                openblas
    {},                                                      openblas && nproc() > 1
  };
  for i = 1:size(cases, 1)
    cellfun(@unsetenv, names);
    set = cases{i, 1};
    for k = 1:2:numel(set)
      setenv(set{k}, set{k + 1});
    end
    note = tvp_blas_threads();
    if isempty(note) == cases{i, 2}
      error('mistakes:blasNote', 'case %d (%s): the note is "%s"', i, strjoin(set, ' '), note);
    end
    if ~isempty(note)
      expect_short(i, note, 'OPENBLAS_NUM_THREADS=1');
    end
  end

  cellfun(@unsetenv, names);
  setenv('OPENBLAS_NUM_THREADS', '4');
  data = randn(60, 2);
  run = @() tvp_var(data, 1, 'tau', 12, 'sweeps', 2, 'burnin', 1, 'every', 0);
  clear tvp_var;                          % a new session, as far as the warning goes
  lastwarn('');
  run();
  [message, id] = lastwarn();
  if strcmp(id, 'tvp_var:blasThreads') ~= openblas
    error('mistakes:blasWarning', 'with OpenBLAS on 4 threads (%d) the first run warned %s', ...
          openblas, id);
  end
  if openblas
    expect_short(0, message, 'warning(''off'', ''tvp_var:blasThreads'')');
  end
  lastwarn('');
  run();
  [~, id] = lastwarn();
  if strcmp(id, 'tvp_var:blasThreads')
    error('mistakes:blasTwice', 'the second run of the session warned of the BLAS threads again');
  end
  clear tvp_var;
  state = warning('off', 'tvp_var:blasThreads');
  lastwarn('');
  run();
  [~, id] = lastwarn();
  warning(state);
  if strcmp(id, 'tvp_var:blasThreads')
    error('mistakes:blasOff', 'tvp_var:blasThreads warned while turned off');
  end
end

function restore_env(names, values)
  for k = 1:numel(names)
    if isempty(values{k})
      unsetenv(names{k});
    else
      setenv(names{k}, values{k});
    end
  end
end

function expect_short(i, message, held)
  if numel(message) >= 300 || isempty(strfind(message, held))
    error('mistakes:message', 'case %d: the message (%d characters) does not hold "%s": %s', ...
          i, numel(message), held, message);
  end
end

function remove(file)
  if exist(file, 'file')
    delete(file);
  end
end
