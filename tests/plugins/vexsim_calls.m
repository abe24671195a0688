function c = vexsim_calls()
  % The calls the reliability checks make of vexsim (see plugin_calls.m).
  m = filter_arrays('small');
  c.valid = {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}, 7};
  c.names = {'Y', 'Z', 'B', 'V', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p', 'seed'};
  c.kinds = [repmat({'array'}, 1, 8), {'dim', 'dim', 'dim0', 'seed'}];
  c.nout = 1;
  c.max_outputs = 4;
  [c.cases, c.repeated] = smoother_cases('vexsim', c);
  K = m.K;
  c.cases(end + 1, :) = {'B singular (zero row)', replaced(c.valid, 3, [zeros(1, K); ones(K - 1, K)]), 'error'};
  c.cases(end + 1, :) = {'B nearly singular', replaced(c.valid, 3, eye(K) + 1e15 * triu(ones(K), 1)), 'any'};
  c.cases(end + 1, :) = {'B and V NaN', replaced(c.valid, 3, NaN(K), 4, NaN(m.T + 1, K)), 'any'};
  V = m.V; V(3, 2) = -1e-3;
  c.cases(end + 1, :) = {'a negative variance in V', replaced(c.valid, 4, V), 'error'};
  V = m.V; V(1, :) = NaN;
  c.cases(end + 1, :) = {'row 1 of V NaN (unread)', replaced(c.valid, 4, V), 'result'};
  c.cases(end + 1, :) = {'V zero (no innovation at all)', replaced(c.valid, 4, zeros(m.T + 1, K)), 'result'};
end
