function c = tramid_calls()
  % The calls the reliability checks make of tramid (see plugin_calls.m).
  m = filter_arrays('small');
  c.valid = {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}};
  c.names = {'Y', 'Z', 'Q', 'A', 'H', 'b0', 'P0', 'T', 'n', 'p'};
  c.kinds = [repmat({'array'}, 1, 7), {'dim', 'dim', 'dim0'}];
  c.nout = 3;
  c.max_outputs = 5;
  [c.cases, c.repeated] = filter_cases('tramid', c);
end
