function test_toolbox_joint_homoskedastic()
  % The homoskedastic sampler of tvp_var_settings, as shipped, in a joint-
  % distribution test (joint_check) on the small model of joint_model:
  % 1000 independent chains of 5 successive-conditional steps. Every
  % statistic must stay inside the threshold of joint_level.
  model = joint_model('homoskedastic');
  res = joint_check(model, tvp_var_settings('model', 'homoskedastic'), 1000, 5, joint_level(), 1);
  joint_report('homoskedastic sampler', res);
  if ~res.passed
    error('joint:homoskedastic', 'the draws leave the prior in %s', strjoin(res.failed, ', '));
  end
end
