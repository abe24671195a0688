function test_threads()
  % The plug-ins on the pool of threads, as Octave sees them: the same bits
  % whatever the thread count, calls that keep working when the plug-ins are
  % unloaded and loaded again between them (clear all, clear functions,
  % clear of their names; Octave has no `clear mex`), and the one warning of
  % a bad TVP_THREADS or OMP_NUM_THREADS.
  warning('off', 'backtrace');
  saved = {getenv('TVP_THREADS'), getenv('OMP_NUM_THREADS')};
  cleanup = onCleanup(@() restore_environment(saved));
  m = model();
  check_same_bits_for_every_count(m);
  check_unload_between_calls(m);
  check_workers_end_with_the_plug_in(m);
  check_bad_thread_counts(m);
end

% ---------------------------------------------------------------------------

function m = model()
  % n = 6, p = 4: K = 150, whose K x K products are large enough for the
  % plug-ins to split across threads; T = 5 keeps the calls short.
  randn('state', 11);
  T = 5; n = 6; p = 4; K = n * (n * p + 1);
  m.dims = {int32(T), int32(n), int32(p)};
  m.K = K;
  m.Y = randn(n, T);
  m.Z = 0.3 * randn(K, n, T);
  m.A = eye(n) + 0.2 * triu(randn(n), 1);
  m.B = eye(K) + 0.05 * triu(randn(K), 1);
  m.V = 0.01 * exp(randn(T + 1, K));
  m.H = exp(randn(T + 1, n));
  L = randn(K);
  m.Q = 0.001 * (L * L' + K * eye(K));
  m.P0 = eye(K);
  m.b0 = zeros(K, 1);
end

function out = sweep(m)
  % One sweep of every plug-in, every output, as a cell array.
  [b1, p1, q1, r1] = tramid(m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:});
  [b2, p2, q2, r2] = vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:});
  [d, f, v, r3] = quorvel(b1, p1, q1, m.dims{:}, 42);
  W = plindor(p2(:, :, end));
  % A seeded call that stops in a middle period (a singular P(t+1|t) at
  % period 3), then an unseeded call that continues the stream from where
  % the stop left it.
  singular = q1;
  singular(:, :, 3) = 0;
  try
    quorvel(b1, p1, singular, m.dims{:}, 7);
    error('test_threads:noStop', 'quorvel with a singular Ptt1(:, :, 3) did not stop');
  catch e
    if !strcmp(e.identifier, 'quorvel:singularMatrix')
      error('test_threads:stop', 'the stop was %s: %s', e.identifier, e.message);
    end
  end
  d_after = quorvel(b1, p1, q1, m.dims{:});
  [s1, l1, c1] = vexsim(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}, 43);
  [s2, l2, c2, j2, k2] = tramsim(m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}, 44);
  out = {b1, p1, q1, r1, b2, p2, q2, r2, d, f, v, r3, W, d_after, double(e.message), ...
         s1, l1, c1, s2, l2, c2, j2, k2};
end

function same_bits(a, b, what)
  for k = 1:numel(a)
    if !bits_equal(a{k}, b{k})
      error('test_threads:bits', '%s: output %d differs', what, k);
    end
  end
end

function reload(how)
  % Unloads every plug-in: the host stops each one's pool (mexAtExit).
  switch how
    case 'clear all'
      evalin('base', 'clear all');
    case 'clear functions'
      clear -f;
    case 'clear names'
      clear tramid vexlo quorvel plindor vexsim tramsim;
  end
end

function set_threads(tvp, omp)
  % The counts are read at a plug-in's first call after it is loaded.
  setenv('TVP_THREADS', tvp);
  setenv('OMP_NUM_THREADS', omp);
  clear -f;
end

function restore_environment(saved)
  setenv('TVP_THREADS', saved{1});
  setenv('OMP_NUM_THREADS', saved{2});
end

% ---------------------------------------------------------------------------

function check_same_bits_for_every_count(m)
  set_threads('1', '');
  one = sweep(m);
  for count = {'2', '3', '8', '15', ''}  % '' : the cores this process may use
    set_threads(count{1}, '');
    same_bits(one, sweep(m), sprintf('TVP_THREADS = "%s" against 1', count{1}));
  end
  set_threads('', '4');
  same_bits(one, sweep(m), 'OMP_NUM_THREADS = 4 against TVP_THREADS = 1');
end

function check_unload_between_calls(m)
  % Calls on many threads with the plug-ins unloaded between them, in every
  % way Octave unloads them, and twice in a row without a call between.
  set_threads('8', '');
  first = sweep(m);
  ways = {'clear all', 'clear functions', 'clear names'};
  for round = 1:12
    reload(ways{mod(round, 3) + 1});
    if mod(round, 4) == 0
      reload('clear names');
    end
    same_bits(first, sweep(m), sprintf('round %d after %s', round, ways{mod(round, 3) + 1}));
  end
end

function n = threads_of_this_process()
  n = numel(dir('/proc/self/task')) - 2;  % less . and ..
end

function check_workers_end_with_the_plug_in(m)
  % Where the system lists a process's threads: a call on 8 threads leaves
  % workers (at most 7) in a plug-in that splits work (vexlo's K x K x K
  % products of Q_t), and unloading ends them all.
  if !exist('/proc/self/task', 'dir')
    return;
  end
  set_threads('8', '');
  before = threads_of_this_process();
  for round = 1:5
    vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:});
    during = threads_of_this_process();
    if during <= before || during > before + 7
      error('test_threads:workers', 'round %d: %d threads with the pool running, %d before', round, during, before);
    end
    reload('clear names');
    after = threads_of_this_process();
    if after != before
      error('test_threads:joined', 'round %d: %d threads after unloading, %d before', round, after, before);
    end
  end
end

function check_bad_thread_counts(m)
  % {TVP_THREADS, OMP_NUM_THREADS, the variable the warning names ('' for
  % none)}: a bad value warns once per load and the call runs on one thread.
  cases = {
    'abc', '',    'TVP_THREADS'
    '0',   '',    'TVP_THREADS'
    '-3',  '8',   'TVP_THREADS'
    '',    'x',   'OMP_NUM_THREADS'
    '',    '0',   'OMP_NUM_THREADS'
    '4',   'bad', ''
    '',    '3,1', ''
  };
  set_threads('1', '');
  one = sweep(m);
  for k = 1:rows(cases)
    [tvp, omp, blamed] = cases{k, :};
    what = sprintf('TVP_THREADS = "%s", OMP_NUM_THREADS = "%s"', tvp, omp);
    set_threads(tvp, omp);
    lastwarn('');
    W = plindor(eye(3));
    [text, id] = lastwarn();
    if isempty(blamed)
      if !isempty(id)
        error('test_threads:warned', '%s: unexpected warning %s', what, id);
      end
    else
      if !strcmp(id, 'plindor:badThreadCount') || isempty(strfind(text, blamed))
        error('test_threads:noWarning', '%s: expected plindor:badThreadCount naming %s, got "%s" (%s)', ...
              what, blamed, id, text);
      end
      lastwarn('');
      W = plindor(eye(3));
      [text, id] = lastwarn();
      if !isempty(id)
        error('test_threads:twice', '%s: warned again on the second call (%s)', what, id);
      end
    end
    % Every plug-in warns once at its own first call; none of them fails.
    lastwarn('');
    others = {'tramid', 'vexlo', 'quorvel', 'vexsim', 'tramsim'};
    for k2 = 1:numel(others)
      warning('off', [others{k2} ':badThreadCount']);
    end
    same_bits(one, sweep(m), what);
    for k2 = 1:numel(others)
      warning('on', [others{k2} ':badThreadCount']);
    end
  end
end
