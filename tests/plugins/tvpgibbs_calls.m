function c = tvpgibbs_calls()
  % The calls the reliability checks make of tvpgibbs (see plugin_calls.m):
  % the filters' small model, a prior of every field any model reads,
  % and a run of a few sweeps.
  m = filter_arrays('small');
  prior = gibbs_prior(m.K, m.n);
  settings = struct('sweeps', 6, 'burnin', 2, 'seed', 3);
  c.valid = {m.Y, m.Z, prior, settings, m.dims{:}};
  c.names = {'Y', 'Z', 'prior', 'settings', 'T', 'n', 'p'};
  c.kinds = {'array', 'array', 'struct', 'struct', 'dim', 'dim', 'dim0'};
  c.nout = 1;
  c.max_outputs = 1;
  with = @(name, value) replaced(c.valid, 4, setfield(settings, name, value));
  in_prior = @(name, value) replaced(c.valid, 3, setfield(prior, name, value));
  c.cases = {
    'homoskedastic',                     with('model', 'homoskedastic'),             'result'
    'drifting Q',                        with('state_covariance', 'drifting'),       'result'
    'the path by the filter',            with('path', 'filter'),                     'result'
    'paths of every second kept draw',   with('thin_path', 2),                       'result'
    'drifting Q without B',              replaced(replaced(c.valid, 3, rmfield(prior, 'B')), 4, ...
                                                  setfield(settings, 'state_covariance', 'drifting')), 'error'
    'drifting Q, B singular',            replaced(replaced(c.valid, 3, setfield(prior, 'B', zeros(m.K))), 4, ...
                                                  setfield(settings, 'state_covariance', 'drifting')), 'error'
    'unknown path',                      with('path', 'kalman'),                     'error'
    'seven-component mixture',           with('mixture', 7),                         'result'
    'drifting A_t',                      with('drifting_A', 1),                      'result'
    'drifting A_t and Q',                replaced(c.valid, 4, setfield(setfield(settings, 'drifting_A', 1), ...
                                                                       'state_covariance', 'drifting')), 'result'
    'drifting A_t, homoskedastic',       replaced(c.valid, 4, setfield(setfield(settings, 'drifting_A', 1), ...
                                                                       'model', 'homoskedastic')), 'error'
    'drifting A_t, no S_A',              replaced(with('drifting_A', 1), 3, rmfield(prior, 'S_A')), 'error'
    'three chains, thinned',             replaced(c.valid, 4, struct('sweeps', 9, 'burnin', 1, 'thin', 3, ...
                                                                    'chains', 3, 'seed', 1)), 'result'
    'nothing kept',                      with('store', {}),                        'result'
    'no draw kept (thin past the run)',  with('thin', 10),                           'result'
    'settings []',                       replaced(c.valid, 4, []),                   'result'
    'unknown setting',                   with('sweep', 3),                           'error'
    'unknown model',                     with('model', 'drifting'),                  'error'
    'mixture 8',                         with('mixture', 8),                         'error'
    'burn-in as long as the run',        with('burnin', 6),                          'error'
    'Sigma kept with stochastic volatility', with('store', {'Sigma'}),             'error'
    'nu_Q below K (no inverse-Wishart)', in_prior('nu_Q', 1),                        'error'
    'a0 of the wrong length',            in_prior('a0', {[], [1; 2]}),               'error'
    'no field S_W',                      replaced(c.valid, 3, rmfield(prior, 'S_W')), 'error'
    'P0 NaN',                            in_prior('P0', NaN(m.K)),                   'error'
    'kept draws beyond the memory limit', with('sweeps', 2^40),                      'error'
  };
  r = filter_arrays('repeated');
  rp = gibbs_prior(r.K, r.n);
  v = {r.Y, r.Z, rp, struct('sweeps', 20, 'burnin', 5, 'seed', 4), r.dims{:}};
  c.repeated = {
    'valid, stochastic volatility',  v,                                                    1, 'result'
    'valid, homoskedastic, 2 chains', replaced(v, 4, struct('sweeps', 20, 'burnin', 5, 'seed', 4, ...
                                                            'model', 'homoskedastic', 'chains', 2)), 1, 'result'
    'valid, drifting Q, the filter''s path', replaced(v, 4, struct('sweeps', 20, 'burnin', 5, 'seed', 4, ...
                                                            'state_covariance', 'drifting', 'path', 'filter')), 1, 'result'
    'valid, drifting A_t',           replaced(v, 4, struct('sweeps', 20, 'burnin', 5, 'seed', 4, ...
                                                            'drifting_A', 1)), 1, 'result'
    'valid, drifting A_t and Q',     replaced(v, 4, struct('sweeps', 20, 'burnin', 5, 'seed', 4, ...
                                                            'drifting_A', 1, 'state_covariance', 'drifting')), 1, 'result'
    'refused (bad prior)',           replaced(v, 3, rmfield(rp, 'b0')),                   1, 'error tvpgibbs:badPrior'
    'refused (bad setting)',         replaced(v, 4, struct('sweeps', -1)),                1, 'error tvpgibbs:badSetting'
    'stopped (P0 NaN)',              replaced(v, 3, setfield(rp, 'P0', NaN(r.K))),        1, 'error tvpgibbs:notFactorisable'
  };
end

function prior = gibbs_prior(K, n)
  prior = struct('b0', zeros(K, 1), 'P0', eye(K), 'S_Q', 0.01 * eye(K), 'nu_Q', K + 2, ...
                 'S_S', eye(n), 'nu_S', n + 2, 'logh_mean', zeros(n, 1), 'logh_var', ones(n, 1), ...
                 'S_W', 0.02 * ones(n, 1), 'nu_W', 2, 'B', eye(K) - 0.2 * diag(ones(K - 1, 1), -1), ...
                 'logv_mean', log(1e-3) * ones(K, 1), 'logv_var', ones(K, 1), 'S_Wv', 0.02 * ones(K, 1), ...
                 'nu_Wv', 2);
  prior.a0 = cell(1, n);
  prior.Va0 = cell(1, n);
  prior.S_A = cell(1, n);
  prior.nu_A = (1:n)';
  for i = 2:n
    prior.a0{i} = 0.1 * ones(i - 1, 1);
    prior.Va0{i} = eye(i - 1);
    prior.S_A{i} = 0.01 * eye(i - 1);
  end
end
