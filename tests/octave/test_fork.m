function test_fork()
  % A child forked after the plug-ins' pool of threads started (as the
  % parallel package forks its workers) has none of the parent's threads:
  % there it calls, unloads the plug-in, calls again and exits as a fresh
  % process would, with the parent's bits; the parent goes on unharmed.
  % Unseeded, children draw deviates of their own.
  saved = getenv('TVP_THREADS');
  cleanup = onCleanup(@() setenv('TVP_THREADS', saved));
  setenv('TVP_THREADS', '4');
  clear quorvel;  % the count is read at the first call after a load

  args = model();
  before = threads_of_this_process();
  expected = quorvel(args{:});
  if exist('/proc/self/task', 'dir') && threads_of_this_process() <= before
    error('test_fork:noPool', 'the call started no worker: the test cannot see a fork after the pool started');
  end

  % {what the child does after its first call, whether it calls again}
  endings = {
    'clear all',     true
    'clear quorvel', true
    'exit',          false
  };
  for k = 1:rows(endings)
    [ending, again] = endings{k, :};
    fflush(stdout);
    fflush(stderr);
    pid = fork();
    if pid == 0
      child(args, expected, ending, again);  % never returns
    end
    if pid < 0
      error('test_fork:fork', 'fork failed');
    end
    status = wait_bounded(pid, 60);
    if !WIFEXITED(status)
      error('test_fork:child', '%s: the child ended by signal %d', ending, WTERMSIG(status));
    end
    if WEXITSTATUS(status) != 0
      error('test_fork:child', '%s: the child exited with %d (%s)', ending, WEXITSTATUS(status), ...
            child_fault(WEXITSTATUS(status)));
    end
    if !bits_equal(quorvel(args{:}), expected)
      error('test_fork:parent', 'after the child of "%s", the parent''s draw changed', ending);
    end
  end
  unseeded_children_differ(args(1:6));
end

function unseeded_children_differ(args)
  % Children forked after an unseeded draw each draw their own deviates:
  % two children's unseeded draws differ from each other and from the
  % parent's next one, as workers of the parallel package need.
  quorvel(args{:});  % the parent's stream is in use before the fork
  folder = tempname();
  mkdir(folder);
  remove = onCleanup(@() confirm_recursive_rmdir(false, 'local') || rmdir(folder, 's'));
  files = {fullfile(folder, 'first'), fullfile(folder, 'second')};
  for k = 1:numel(files)
    fflush(stdout);
    fflush(stderr);
    pid = fork();
    if pid == 0
      status = 0;
      try
        draw = quorvel(args{:});
        save('-binary', files{k}, 'draw');
      catch
        status = 4;
      end
      exit(status);
    end
    if pid < 0
      error('test_fork:fork', 'fork failed');
    end
    status = wait_bounded(pid, 60);
    if !WIFEXITED(status) || WEXITSTATUS(status) != 0
      error('test_fork:child', 'an unseeded child failed (status %d)', status);
    end
  end
  first = load(files{1});
  second = load(files{2});
  parent = quorvel(args{:});
  if isequal(first.draw, second.draw) || isequal(first.draw, parent) || isequal(second.draw, parent)
    error('test_fork:sharedStream', 'children forked after an unseeded draw drew the same deviates');
  end
end

function args = model()
  % K = 105 (n = 5, p = 4), large enough for the periods to go to the pool
  % at any split the plug-ins may choose; a seeded call.
  T = 12; n = 5; p = 4; K = n * (n * p + 1);
  randn('state', 3);
  L = randn(K);
  P = (L * L') / K + eye(K);
  args = {randn(K, T), repmat(P, [1 1 T]), repmat(2 * P, [1 1 T]), int32(T), int32(n), int32(p), 5};
end

function child(args, expected, ending, again)
  % Exit status: 0 when every draw has the parent's bits, else a code of
  % child_fault. Nothing the child does may reach the parent's test.
  try
    status = 0;
    if !bits_equal(quorvel(args{:}), expected)
      status = 2;
    end
    if strcmp(ending, 'clear all')
      evalin('base', 'clear all');
    elseif strcmp(ending, 'clear quorvel')
      clear quorvel;
    end
    if again && status == 0 && !bits_equal(quorvel(args{:}), expected)
      status = 3;
    end
  catch
    status = 4;
  end
  exit(status);  % unloads every plug-in
end

function what = child_fault(code)
  faults = {'', 'its first draw differs', 'its draw after the unload differs', 'an error'};
  what = 'unknown';
  if code >= 1 && code <= numel(faults)
    what = faults{code};
  end
end

function status = wait_bounded(pid, seconds)
  % The child's status; a child still running after `seconds` is killed
  % and reaped, and the test fails.
  for waited = 0:0.05:seconds
    [got, status] = waitpid(pid, WNOHANG);
    if got == pid
      return;
    end
    pause(0.05);
  end
  kill(pid, 9);
  waitpid(pid);
  error('test_fork:hang', 'the child did not end within %d s', seconds);
end

function n = threads_of_this_process()
  n = numel(dir('/proc/self/task')) - 2;  % less . and ..
end
