function c = plindor_calls()
  % The calls the reliability checks make of plindor (see plugin_calls.m).
  c.valid = {[4 2 0; 2 3 1; 0 1 5]};
  c.names = {'C'};
  c.kinds = {'matrix'};
  c.nout = 1;
  c.max_outputs = 2;
  c.cases = {
    '1e308 off the diagonal',       {[1 1e308; 1e308 1]},  'any'
    'Inf off the diagonal',         {[1 Inf; Inf 1]},      'any'
    'NaN on the diagonal',          {[NaN 0; 0 1]},        'error'
    '-Inf on the diagonal',         {[1 0; 0 -Inf]},       'error'
    '+Inf on the diagonal',         {[Inf 0; 0 1]},        'any'
    '-1e308 on the diagonal',       {-1e308 * eye(2)},     'any'
    'subnormal diagonal',           {5e-324 * eye(3)},     'any'
    '23171 x 1 (m*m beyond int32)', {zeros(23171, 1)},     'error'
    '1 x 1e6 row',                  {zeros(1, 1e6)},       'any'
  };
  C = 0.1 * ones(30) + eye(30);
  c.repeated = {
    'valid 30 x 30',            {C},        1, 'result'
    'jitter (minus identity)',  {-eye(30)}, 1, 'result'
    'NaN diagonal',             {NaN(30)},  1, 'error plindor:notFactorisable'
    'refused (bad class)',      {int8(C)},  1, 'error plindor:notRealDouble'
  };
end
