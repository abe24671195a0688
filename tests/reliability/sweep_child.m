function sweep_child(plugin, indices)
  % Runs the cases `indices` of plugin's sweep table in order and prints one
  % line per case as soon as it ends, for the driver to classify:
  %   "SWEEP <index> result", "SWEEP <index> error <identifier>" or
  %   "SWEEP <index> noid <message>".
  % A crash or a hang prints nothing for the case in flight; the driver sees
  % the signal or the time limit instead and restarts the rest elsewhere.
  cases = sweep_cases(plugin);
  for index = indices
    c = cases(index);
    try
      if c.nout == 0
        feval(plugin, c.args{:});
      else
        out = cell(1, c.nout);
        [out{:}] = feval(plugin, c.args{:});
      end
      printf('SWEEP %d result\n', index);
    catch err
      if isempty(err.identifier)
        printf('SWEEP %d noid %s\n', index, strrep(err.message, "\n", ' '));
      else
        printf('SWEEP %d error %s\n', index, err.identifier);
      end
    end
    fflush(stdout);
  end
end
