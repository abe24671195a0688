function c = vexlo_calls()
  % The calls the reliability checks make of vexlo (see plugin_calls.m).
  m = filter_arrays('small');
  c.valid = {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}};
  c.names = {'Y', 'Z', 'B', 'V', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p'};
  c.kinds = [repmat({'array'}, 1, 8), {'dim', 'dim', 'dim0'}];
  c.nout = 3;
  c.max_outputs = 5;
  [c.cases, c.repeated] = filter_cases('vexlo', c);
  K = m.K;
  c.cases(end + 1, :) = {'B singular (zero row)', replaced(c.valid, 3, [zeros(1, K); ones(K - 1, K)]), 'error'};
  c.cases(end + 1, :) = {'B nearly singular', replaced(c.valid, 3, eye(K) + 1e15 * triu(ones(K), 1)), 'any'};
  c.cases(end + 1, :) = {'B and V NaN', replaced(c.valid, 3, NaN(K), 4, NaN(m.T + 1, K)), 'any'};
end
