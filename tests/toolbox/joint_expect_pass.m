function joint_expect_pass(kind)
  % The sampler `kind` of tvp_var_settings, as shipped, in the joint-
  % distribution test: 1000 chains of 5 steps on joint_model(kind); every
  % statistic must stay inside the threshold of joint_level.
  model = joint_model(kind);
  res = joint_check(model, tvp_var_settings(model.settings{:}), 1000, 5, joint_level(), 1);
  joint_report([kind ' sampler'], res);
  if ~res.passed
    error('joint:drift', 'the %s sampler''s draws leave the prior in %s', kind, strjoin(res.failed, ', '));
  end
end
