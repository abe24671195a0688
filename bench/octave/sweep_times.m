function sweep_times(mode, sizes, budget)
% SWEEP_TIMES  Prints the time of one sweep for every model size:
%   time <K> <what> <seconds>
% mode 'plugins' times vexlo + quorvel and tramid + quorvel through the
% plug-ins on the path (and quorvel alone), and one draw of the path by the
% simulation smoothers vexsim and tramsim where they are built; mode 'user'
% the same sweeps in vectorised Octave code (user_*.m). sizes: rows [n p T].
% Each figure is the best of as many sweeps as fit in `budget` seconds (at
% least 2, at most 50), after one untimed sweep.
  for r = 1:rows(sizes)
    m = bench_model(sizes(r, 1), sizes(r, 2), sizes(r, 3));
    T = int32(m.T); n = int32(m.n); p = int32(m.p);
    if strcmp(mode, 'plugins')
      fv = @() vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, T, n, p);
      ft = @() tramid(m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, T, n, p);
      fq = @(Btt, Ptt, Ptt1) quorvel(Btt, Ptt, Ptt1, T, n, p);
    else
      fv = @() user_vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.T, m.n, m.p);
      ft = @() user_tramid(m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.T, m.n, m.p);
      fq = @(Btt, Ptt, Ptt1) user_quorvel(Btt, Ptt, Ptt1, m.T, m.n, m.p);
    end
    [tv, tq] = best_sweep(fv, fq, budget);
    [tt, ~] = best_sweep(ft, fq, budget);
    printf('time %d vexlo+quorvel %.6e\n', m.K, tv);
    printf('time %d tramid+quorvel %.6e\n', m.K, tt);
    printf('time %d quorvel %.6e\n', m.K, tq);
    if strcmp(mode, 'plugins') && exist('vexsim') == 3 && exist('tramsim') == 3
      printf('time %d vexsim %.6e\n', m.K, ...
             best_call(@() vexsim(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, T, n, p), budget));
      printf('time %d tramsim %.6e\n', m.K, ...
             best_call(@() tramsim(m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, T, n, p), budget));
    end
    fflush(stdout);
  end
end

function best = best_call(f, budget)
  % The best of as many calls as fit in budget seconds (2 to 50), after an
  % untimed one, as best_sweep takes its sweeps.
  f();
  best = Inf; spent = 0; runs = 0;
  while runs < 2 || (spent < budget && runs < 50)
    t0 = tic;
    f();
    s = toc(t0);
    best = min(best, s);
    spent = spent + s; runs = runs + 1;
  end
end

function [best, best_q] = best_sweep(filter, sampler, budget)
  % One sweep untimed first (the first calls of a process fault in its
  % pages and may find the core still clocking up), then as many as fit.
  [Btt, Ptt, Ptt1] = filter();
  sampler(Btt, Ptt, Ptt1);
  best = Inf; best_q = Inf; spent = 0; runs = 0;
  while runs < 2 || (spent < budget && runs < 50)
    t0 = tic;
    [Btt, Ptt, Ptt1] = filter();
    t1 = tic;
    sampler(Btt, Ptt, Ptt1);
    q = toc(t1);
    s = toc(t0);
    best = min(best, s); best_q = min(best_q, q);
    spent = spent + s; runs = runs + 1;
  end
end
