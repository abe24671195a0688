function test_toolbox_joint_faults()
  % The joint-distribution checker must catch a wrong conditional: the
  % homoskedastic sampler with one step replaced by a faulty one, at the
  % same threshold as the shipped samplers' tests, on 600 chains.
  %   wrong degrees of freedom: Q drawn with nu_Q + T - 1 in place of nu_Q + T
  %   transposed factor:        Sigma = M'*M in place of M*M', M = Ls/Rg
  % With these seeds the first moves log(trace(Q)) by 7.6 standard errors
  % (log Q11 by 4.8), the second log Sigma11 and log Sigma22 by 7.7 and
  % -9.5; the threshold is 4.63.
  model = joint_model('homoskedastic');
  settings = tvp_var_settings('model', 'homoskedastic');
  faults = {
    'wrong degrees of freedom', 3, @wrong_degrees_Q
    'transposed factor',        4, @transposed_Sigma
  };
  for f = 1:size(faults, 1)
    faulty = settings;
    faulty.steps{faults{f, 2}} = faults{f, 3};
    res = joint_check(model, faulty, 600, 5, joint_level(), 2);
    joint_report(faults{f, 1}, res);
    if res.passed
      error('joint:faultMissed', 'the checker passed a sampler with a %s', faults{f, 1});
    end
  end
end

function state = wrong_degrees_Q(state, d, prior, settings)
  D = diff([state.beta0 state.beta], 1, 2);
  state.Q = tvp_draw_iw(prior.S_Q + D * D', prior.nu_Q + d.T - 1);
end

function state = transposed_Sigma(state, d, prior, settings)
  E = tvp_residuals(d, state.beta);
  S = prior.S_S + E * E';
  Ls = chol(S, 'lower');
  xi = tvp_normals(d.n, prior.nu_S + d.T);
  M = Ls / chol(xi * xi');
  state.Sigma = M' * M;
end
