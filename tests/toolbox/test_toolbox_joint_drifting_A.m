function test_toolbox_joint_drifting_A()
  % The m-code sampler with drifting A_t (tvp_step_A_drift) in the joint-
  % distribution test (joint_check): the rows of A_t, their S and every
  % other block drawn given them must keep the joint distribution of
  % joint_model('sv_drift').
  joint_expect_pass('sv_drift');
end
