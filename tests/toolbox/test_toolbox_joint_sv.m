function test_toolbox_joint_sv()
  % The sv sampler of tvp_var_settings, as shipped, in a joint-
  % distribution test (joint_check) on the small model of joint_model:
  % 1000 independent chains of 5 successive-conditional steps. Every
  % statistic must stay inside the threshold of joint_level.
  % The sampler draws the log-volatilities under the 10-component mixture
  % approximation of log chi-squared(1) while the data here are simulated
  % with normal errors; the approximation's error is far below what 1000
  % chains can resolve.
  model = joint_model('sv');
  res = joint_check(model, tvp_var_settings('model', 'sv'), 1000, 5, joint_level(), 1);
  joint_report('stochastic-volatility sampler', res);
  if ~res.passed
    error('joint:sv', 'the draws leave the prior in %s', strjoin(res.failed, ', '));
  end
end
