function memory_limit_calls()
  % Repeated calls whose outputs cannot be allocated, run by memory_limit.sh
  % under a virtual-memory limit (never without one: each call asks the
  % host for 8 GB arrays). Every call must end in <plugin>:outOfMemory with
  % the storage message, and the resident memory must stay flat: nothing of
  % a call whose allocation failed may survive it. The first output (8 MB)
  % is obtained before the allocation that fails, so a lost one would show
  % within a few calls; a few hundred are plenty. Then single calls: a
  % filter asked for Btt alone, the smoothers' working storage beyond the
  % limit (the plug-in's outOfMemory too), and outputs that fit whose copy
  % by the host does not (the host's own error, after the call).
  calls = 200;
  rounds = 3;
  tolerance_kib = 2048;
  % The calls of every built plug-in's table (plugin_calls.m) whose outputs
  % are meant to exceed the memory limit.
  kinds = cell(0, 2);
  for plugin = plugin_names()
    if exist(plugin{1}) != 3
      continue;
    end
    c = plugin_calls(plugin{1});
    for r = find(!cellfun(@isempty, strfind(c.cases(:, 1), 'memory limit')))'
      kinds(end + 1, :) = {plugin{1}, {c.cases{r, 2}, min(3, c.max_outputs)}};
    end
  end
  if isempty(kinds)
    error('memory_limit:noCalls', 'no plug-in lists a call beyond the memory limit');
  end
  report = {};
  for k = 1:rows(kinds)
    [plugin, call_of] = kinds{k, :};
    call = @() refused(plugin, call_of{1}, call_of{2});
    % Warm-up, a whole block as in check_flat_memory: the C heap takes up
    % to a hundred calls or so to settle. The outputs are not zero-filled,
    % so an 8 MB block of it becomes resident when some later allocation
    % first writes it, not at the first call; a lost buffer per call still
    % shows in every block after this one.
    for i = 1:calls
      call();
    end
    rss = zeros(1, rounds + 1);
    rss(1) = rss_kib();
    for r = 1:rounds
      for i = 1:calls
        call();
      end
      rss(r + 1) = rss_kib();
    end
    growth = rss(end) - rss(1);
    printf('%-8s outputs beyond the limit %6d calls  RSS %7d KiB -> %7d KiB  (%+d KiB)\n', plugin, ...
           rounds * calls, rss(1), rss(end), growth);
    if growth > tolerance_kib
      report{end + 1} = sprintf('%s: +%d KiB over %d calls (%s KiB after each block)', plugin, growth, ...
                                rounds * calls, mat2str(rss));
    end
  end
  if !isempty(report)
    error('memory_limit:growth', 'resident memory grew:\n  %s', strjoin(report, "\n  "));
  end
  check_only_what_is_asked();
  check_working_storage();
  check_copy_of_the_outputs();
end

function check_working_storage()
  % The simulation smoothers keep a gain per period, the size of Z: at
  % K = 21, n = 3, T = 2000000, Z takes 1 GB, and the gains with the other
  % series of the call go beyond the limit once the inputs and the output
  % are in. Working storage that cannot be obtained is the plug-in's own
  % outOfMemory, with the bytes and the array, as for an output.
  n = 3; p = 2; K = n * (n * p + 1); T = 2000000;
  for plugin = {'tramsim', 'vexsim'}
    if exist(plugin{1}) != 3
      continue;
    end
    args = {zeros(n, T), zeros(K, n, T), 1e-3 * eye(K), eye(n), ones(T + 1, n), zeros(K, 1), eye(K), ...
            int32(T), int32(n), int32(p)};
    if strcmp(plugin{1}, 'vexsim')
      args = [args(1:2), {eye(K), 1e-3 * ones(T + 1, K)}, args(4:end)];
    end
    try
      feval(plugin{1}, args{:});
      error('memory_limit:accepted', '%s: the working storage of T = %d was obtained under the limit', plugin{1}, T);
    catch err
      if !strcmp(err.identifier, [plugin{1} ':outOfMemory']) || isempty(strfind(err.message, ' bytes for '))
        error('memory_limit:wrongError', '%s, working storage: expected %s:outOfMemory with the bytes, got %s: %s', ...
              plugin{1}, plugin{1}, err.identifier, err.message);
      end
      printf('%s, K = %d, T = %d, working storage: %s\n', plugin{1}, K, T, err.message);
    end
    clear args;
  end
end

function check_copy_of_the_outputs()
  % Octave copies every array a plug-in returns, after the call: three
  % outputs of 2.1 GB together fit under the limit, their copies do not.
  % That failure is the host's (Octave:bad-alloc), met when the plug-in has
  % returned and holds nothing; a failure inside the call must still be
  % the plug-in's outOfMemory. A host that does not copy returns them.
  n = 3; p = 2; K = n * (n * p + 1); T = 300000;
  args = {zeros(n, T), 0.1 * ones(K, n, T), 1e-3 * eye(K), eye(n), ones(T + 1, n), zeros(K, 1), eye(K), ...
          int32(T), int32(n), int32(p)};
  try
    out = cell(1, 3);
    [out{:}] = tramid(args{:});
    printf('tramid, K = %d, T = %d, all outputs: returned (the host did not copy them)\n', K, T);
  catch err
    if !any(strcmp(err.identifier, {'Octave:bad-alloc', 'tramid:outOfMemory'}))
      error('memory_limit:wrongError', 'outputs that fit: expected Octave:bad-alloc or tramid:outOfMemory, got %s: %s', ...
            err.identifier, err.message);
    end
    printf('tramid, K = %d, T = %d, all outputs: %s: %s\n', K, T, err.identifier, err.message);
  end
end

function check_only_what_is_asked()
  % A filter asked for Btt alone keeps one period's covariances, not T: at
  % K = 21, T = 600000 the series Ptt and Ptt1 would take 2.1 GB each, beyond
  % the limit, while Btt and the inputs take about 0.4 GB. Asked for all
  % three, the call must be refused with the bytes it asked for.
  n = 3; p = 2; K = n * (n * p + 1); T = 600000;
  args = {zeros(n, T), 0.1 * ones(K, n, T), 1e-3 * eye(K), eye(n), ones(T + 1, n), zeros(K, 1), eye(K), ...
          int32(T), int32(n), int32(p)};
  Btt = tramid(args{:});
  assert(isequal(size(Btt), [K T]) && all(isfinite(Btt(:))), 'tramid with one output under the limit');
  printf('tramid, K = %d, T = %d, Btt alone: done under the limit, peak resident %d MiB\n', K, T, ...
         round(peak_kib() / 1024));
  clear Btt;
  try
    out = cell(1, 3);
    [out{:}] = tramid(args{:});
    error('memory_limit:accepted', 'tramid made 4 GB of outputs under a 3 GB limit');
  catch err
    if !strcmp(err.identifier, 'tramid:outOfMemory') || isempty(strfind(err.message, 'bytes for Pt'))
      error('memory_limit:wrongError', 'three outputs: expected tramid:outOfMemory with the bytes, got %s: %s', ...
            err.identifier, err.message);
    end
    printf('tramid, K = %d, T = %d, all outputs: %s\n', K, T, err.message);
  end
end

function kib = peak_kib()
  % VmHWM, the peak resident memory of this process.
  t = regexp(fileread('/proc/self/status'), 'VmHWM:\s*(\d+)', 'tokens', 'once');
  kib = str2double(t{1});
end

function refused(plugin, args, outputs)
  if nargin < 3
    outputs = 3;
  end
  try
    out = cell(1, outputs);
    [out{:}] = feval(plugin, args{:});
  catch err
    if !strcmp(err.identifier, [plugin ':outOfMemory']) || isempty(strfind(err.message, 'insufficient virtual memory'))
      error('memory_limit:wrongError', '%s: expected %s:outOfMemory, got "%s": %s', plugin, plugin, ...
            err.identifier, err.message);
    end
    return;
  end
  error('memory_limit:accepted', '%s: 8 GB outputs were allocated under the memory limit', plugin);
end

function kib = rss_kib()
  % VmRSS of this process, from /proc/self/status.
  t = regexp(fileread('/proc/self/status'), 'VmRSS:\s*(\d+)', 'tokens', 'once');
  kib = str2double(t{1});
end
