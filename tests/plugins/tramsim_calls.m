function c = tramsim_calls()
  % The calls the reliability checks make of tramsim (see plugin_calls.m).
  m = filter_arrays('small');
  c.valid = {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}, 7};
  c.names = {'Y', 'Z', 'Q', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p', 'seed'};
  c.kinds = [repmat({'array'}, 1, 7), {'dim', 'dim', 'dim0', 'seed'}];
  c.nout = 1;
  c.max_outputs = 5;
  [c.cases, c.repeated] = smoother_cases('tramsim', c);
  K = m.K;
  Q = m.Q; Q(1, 2) = NaN;
  c.cases(end + 1, :) = {'Q NaN above the diagonal', replaced(c.valid, 3, Q), 'error'};
  Q = m.Q; Q(2, 1) = NaN;
  c.cases(end + 1, :) = {'Q NaN below the diagonal (unread)', replaced(c.valid, 3, Q), 'result'};
  c.cases(end + 1, :) = {'Q = -I (jitter)', replaced(c.valid, 3, -eye(K)), 'result'};
  c.cases(end + 1, :) = {'Q = ones (semidefinite, jitter)', replaced(c.valid, 3, ones(K)), 'result'};
  c.cases(end + 1, :) = {'Q = +Inf on the diagonal', replaced(c.valid, 3, diag([Inf; ones(K - 1, 1)])), 'any'};
end
