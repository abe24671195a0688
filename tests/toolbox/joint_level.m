function level = joint_level()
  % The two-sided level of each statistic of the joint-distribution tests:
  % a family-wise level of 1e-4 over every statistic of the three samplers
  % (Bonferroni), so that a correct sampler fails one of the tests with
  % probability at most 1e-4 while the statistics are normal. The normal
  % approximation of a mean of 1000 independent differences errs in the
  % far tails by a factor well below 10 (the two-sided tail has no
  % first-order skewness term), which keeps the true rate below 1e-3.
  % The faults test uses the same threshold.
  total = numel(getfield(joint_model('homoskedastic'), 'names')) + ...
          numel(getfield(joint_model('sv'), 'names')) + numel(getfield(joint_model('sv_drift'), 'names'));
  level = 1e-4 / total;
end
