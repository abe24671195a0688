function valgrind_calls(plugins)
  % Every case of every plug-in's sweep table, in this one process, for the
  % memcheck run: the valid calls and every failing path. Cases whose
  % outputs are meant to exceed a memory limit are left out: under valgrind
  % there is none, and the host would really try to fill them.
  warning('off', 'all');
  for k = 1:numel(plugins)
    cases = sweep_cases(plugins{k});
    keep = find(cellfun(@isempty, strfind({cases.label}, 'memory limit')));
    sweep_child(plugins{k}, keep);
  end
  printf('VALGRIND done\n');
end
