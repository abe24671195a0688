function test_toolbox_joint_homoskedastic()
  % The homoskedastic sampler in the joint-distribution test (joint_check).
  joint_expect_pass('homoskedastic');
end
