function call_cost(folder, reps)
  % The seconds per call of each call of folder/calls.txt (read_calls in
  % tests/python/octave), each repeated reps times after one untimed call;
  % prints "octave <index> <seconds per call>" per call.
  warning('off', 'all');
  calls = read_calls(folder);
  for k = 1:numel(calls)
    c = calls(k);
    f = str2func(c.plugin);
    args = c.args;
    B = f(args{:});
    started = tic;
    for r = 1:reps
      B = f(args{:});
    end
    printf('octave %d %.9g\n', k - 1, toc(started) / reps);
  end
end
