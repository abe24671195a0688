function output_times(mexdir, Ks, T, budget)
% OUTPUT_TIMES  The cost of making the filters' three outputs (K x T and
% twice K x K x T), writing each element once and returning them to Octave,
% for every K of Ks: as the plug-ins make them now (uninitialised, huge
% pages advised) and as they did before (zero-filled). Prints a table of the
% whole call and of the part inside the plug-in (what is left is the host's
% own work on the returned arrays), each the best of as many calls as fit in
% `budget` seconds (at least 3).
  addpath(mexdir);
  printf('Making the filters'' outputs (K x T and twice K x K x T, T = %d), each element written once\n', T);
  printf('(milliseconds, best of the calls that fit in %g s; inside: the part in the plug-in)\n', budget);
  printf('%5s %12s %12s %10s %14s %14s\n', 'K', 'zero-filled', 'now', 'now/before', 'inside, before', 'inside, now');
  for K = Ks
    [call_zeroed, inner_zeroed] = best_of('zeroed', K, T, budget);
    [call_now, inner_now] = best_of('plugins', K, T, budget);
    printf('%5d %12.2f %12.2f %10.2f %14.2f %14.2f\n', K, 1e3 * call_zeroed, 1e3 * call_now, ...
           call_now / call_zeroed, 1e3 * inner_zeroed, 1e3 * inner_now);
    fflush(stdout);
  end
end

function [best, inner] = best_of(mode, K, T, budget)
  [Btt, Ptt, Ptt1] = tvp_make_outputs(mode, K, T);  % untimed first
  clear Btt Ptt Ptt1;
  best = Inf; inner = Inf; spent = 0; runs = 0;
  while runs < 3 || (spent < budget && runs < 50)
    t0 = tic;
    [Btt, Ptt, Ptt1, s] = tvp_make_outputs(mode, K, T);
    t = toc(t0);
    clear Btt Ptt Ptt1;
    best = min(best, t); inner = min(inner, s);
    spent = spent + t; runs = runs + 1;
  end
end
