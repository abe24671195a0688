function sweep_list(plugin)
  % Prints the sweep table of plugin, one case a line: index, expected
  % outcome, label. The sweep driver reads it to start one child per case.
  cases = sweep_cases(plugin);
  for k = 1:numel(cases)
    printf('%d\t%s\t%s\n', k, cases(k).expect, cases(k).label);
  end
end
