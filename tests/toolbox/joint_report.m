function joint_report(label, res)
  % Prints the statistics of a joint-distribution test, one line each.
  fprintf('%s: |z| must stay below %.2f\n', label, res.threshold);
  for i = 1:numel(res.z)
    fprintf('  %-14s %7.2f\n', res.names{i}, res.z(i));
  end
end
