function valgrind_calls(plugins)
  % Every case of every plug-in's sweep table, in this one process, for the
  % memcheck run: the valid calls and every failing path, with warnings
  % raised as usual; then the cases that warn of an ill-conditioned matrix
  % again with that warning turned into an error. Cases whose outputs are
  % meant to exceed a memory limit are left out: under valgrind there is
  % none, and the host would really try to fill them.
  for k = 1:numel(plugins)
    cases = sweep_cases(plugins{k});
    labels = {cases.label};
    keep = find(cellfun(@isempty, strfind(labels, 'memory limit')));
    sweep_child(plugins{k}, keep);
    warns = find(!cellfun(@isempty, regexp(labels, 'nearly singular|tiny', 'once')));
    id = [plugins{k} ':illConditioned'];
    warning('error', id);
    sweep_child(plugins{k}, warns);
    warning('on', id);
  end
  printf('VALGRIND done\n');
end
