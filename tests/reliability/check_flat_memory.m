function check_flat_memory()
  % Thousands of calls of every plug-in, valid and failing, leave the
  % resident memory flat. Each kind of call runs `rounds` blocks of `calls`
  % calls after a warm-up; a buffer lost per call (the smallest output here
  % is 1.9 KiB, the working arrays are larger) would grow the process by
  % megabytes, while the allocator's own drift stays far below `tolerance`.
  calls = 1000;
  rounds = 3;
  tolerance_kib = 2048;

  kinds = call_kinds();
  report = {};
  for k = 1:rows(kinds)
    [name, fn] = kinds{k, :};
    for i = 1:calls  % warm-up: the allocator settles within the first block
      fn();
    end
    rss = zeros(1, rounds + 1);
    rss(1) = rss_kib();
    for r = 1:rounds
      for i = 1:calls
        fn();
      end
      rss(r + 1) = rss_kib();
    end
    growth = rss(end) - rss(1);
    printf('%-44s %6d calls  RSS %7d KiB -> %7d KiB  (%+d KiB)\n', name, rounds * calls, rss(1), rss(end), growth);
    if growth > tolerance_kib
      report{end + 1} = sprintf('%s: +%d KiB over %d calls (%s KiB after each block)', name, growth, ...
                                rounds * calls, mat2str(rss));
    end
  end
  if !isempty(report)
    error('check_flat_memory:growth', 'resident memory grew:\n  %s', strjoin(report, "\n  "));
  end
end

function kib = rss_kib()
  % VmRSS of this process, from /proc/self/status.
  text = fileread('/proc/self/status');
  kib = sscanf(regexp(text, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1}, '%d');
end

function kinds = call_kinds()
  % {name, handle} per kind of call of every plug-in of sources.list that
  % is built, from each plug-in's table of calls (plugin_calls.m); failing
  % calls must fail every time.
  kinds = cell(0, 2);
  for plugin = plugin_names()
    name = plugin{1};
    if exist(name) != 3
      continue;
    end
    c = plugin_calls(name);
    for r = 1:rows(c.repeated)
      [label, args, nout, outcome] = c.repeated{r, :};
      kinds(end + 1, :) = {[name ' ' label], make_call(name, args, nout, outcome)};
    end
  end
end

function fn = make_call(name, args, nout, outcome)
  words = strsplit(outcome, ' ');
  switch words{1}
    case 'result'
      fn = @() call(nout, name, args{:});
    case 'error'
      fn = @() refused(words{2}, name, args{:});
    case 'quiet'
      fn = @() quiet(@() call(nout, name, args{:}), words{2});
    case 'as-error'
      fn = @() as_error(words{2}, name, args{:});
    otherwise
      error('check_flat_memory:outcome', '%s: unknown outcome "%s"', name, outcome);
  end
end

function call(nout, name, varargin)
  out = cell(1, nout);
  [out{:}] = feval(name, varargin{:});
end

function quiet(fn, id)
  state = warning('off', id);
  fn();
  warning(state);
end

function as_error(id, name, varargin)
  % The warning raised as an error: the call is interrupted while the
  % warning is raised, after the outputs exist.
  state = warning('error', id);
  try
    out = cell(1, 3);
    [out{:}] = feval(name, varargin{:});
    warning(state);
    error('check_flat_memory:noWarning', '%s raised no %s', name, id);
  catch err
    warning(state);
    if !strcmp(err.identifier, id)
      rethrow(err);
    end
  end
end

function refused(id, name, varargin)
  try
    out = feval(name, varargin{:});
  catch err
    if strcmp(err.identifier, id)
      return;
    end
    rethrow(err);
  end
  error('check_flat_memory:noError', '%s raised no %s', name, id);
end
