function call_plugin(name, args, nout)
  % Calls the plug-in with the inputs args, asking for nout outputs (0: the
  % result goes to ans), for expect_error.
  out = cell(1, nout);
  if nout == 0
    feval(name, args{:});
  else
    [out{:}] = feval(name, args{:});
  end
end
