function test_toolbox_joint_sv()
  % The stochastic-volatility sampler in the joint-distribution test
  % (joint_check). It draws the log-volatilities under the 10-component
  % mixture approximation of log chi-squared(1) while the data here are
  % simulated with normal errors; the approximation's error is far below
  % what 1000 chains can resolve.
  joint_expect_pass('sv');
end
