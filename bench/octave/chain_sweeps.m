function chain_sweeps(n, p, T, seconds, go)
% CHAIN_SWEEPS  One chain of sweeps (vexlo + quorvel) of the model of n
% variables, p lags and T periods, as a sampler would run it: after one
% untimed sweep it waits for the file `go` (so that processes started side
% by side begin together), then sweeps for `seconds` and prints
%   sweeps <count> <seconds>
  m = bench_model(n, p, T);
  d = {int32(m.T), int32(m.n), int32(m.p)};
  [Btt, Ptt, Ptt1] = vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, d{:});
  quorvel(Btt, Ptt, Ptt1, d{:}, 1);
  while !exist(go, 'file')
    pause(0.01);
  end
  count = 0;
  t0 = tic;
  while toc(t0) < seconds
    [Btt, Ptt, Ptt1] = vexlo(m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, d{:});
    quorvel(Btt, Ptt, Ptt1, d{:});
    count = count + 1;
  end
  printf('sweeps %d %.6f\n', count, toc(t0));
end
