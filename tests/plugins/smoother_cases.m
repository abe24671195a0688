function [cases, repeated] = smoother_cases(plugin, c)
  % The sweep's calls of a simulation smoother that change several inputs
  % at once, and the flat-memory check's kinds of call, for vexsim and
  % tramsim alike. c is the plug-in's call table so far (its valid call);
  % the slots of the inputs the two share are found by name. No call here
  % goes beyond the memory limit: a smoother's working storage is a small
  % multiple of its inputs' (a gain the size of Z, O(K^2) besides).
  slot = @(name) find(strcmp(c.names, name));
  iT = slot('T'); in = slot('n'); ip = slot('p'); iA = slot('A'); iH = slot('H'); iZ = slot('Z');
  iP0 = slot('P0');
  with = @(varargin) replaced(c.valid, varargin{:});
  K = numel(c.valid{slot('b0')});
  cases = cell(0, 3);
  cases(end + 1, :) = {'n = p = intmax (K overflows)', with(in, intmax('int32'), ip, intmax('int32')), 'error'};
  cases(end + 1, :) = {'n = 65536, p = 65535 (n*p+1 overflows)', with(in, int32(65536), ip, int32(65535)), 'error'};
  cases(end + 1, :) = {'n = 46340, p = 1 (K fits, the arrays do not)', with(in, int32(46340), ip, int32(1)), 'error'};
  cases(end + 1, :) = {'T = intmax with small n', with(iT, intmax('int32')), 'error'};
  cases(end + 1, :) = {'n = 0, p = 5', with(in, int32(0), ip, int32(5)), 'error'};
  cases(end + 1, :) = {'T = 1', with(iT, int32(1)), 'result'};
  cases(end + 1, :) = {'no seed, T = 1', with(iT, int32(1))(1:end - 1), 'result'};
  cases(end + 1, :) = {'A singular (zeros)', with(iA, zeros(2)), 'error'};
  cases(end + 1, :) = {'A singular (rank one)', with(iA, ones(2)), 'error'};
  cases(end + 1, :) = {'A nearly singular', with(iA, [1 1; 1 1 + 1e-17]), 'any'};
  Z = c.valid{iZ}; Z(:, :, end) = 0;
  H = c.valid{iH}; H(end, :) = 0;
  cases(end + 1, :) = {'F singular in the last period', with(iZ, Z, iH, H), 'error'};
  H = c.valid{iH}; H(end, :) = [1, 1e-30];
  cases(end + 1, :) = {'F nearly singular in the last period', with(iZ, Z, iH, H), 'any'};
  cases(end + 1, :) = {'every variance zero', with(iH, zeros(size(c.valid{iH}))), 'any'};
  H = c.valid{iH}; H(2, 1) = -1;
  cases(end + 1, :) = {'a negative variance in H', with(iH, H), 'error'};
  H = c.valid{iH}; H(1, :) = -1;
  cases(end + 1, :) = {'negative row 1 of H (unread)', with(iH, H), 'result'};
  P = c.valid{iP0}; P(1, 2) = NaN;
  cases(end + 1, :) = {'P0 NaN above the diagonal', with(iP0, P), 'error'};
  P = c.valid{iP0}; P(2, 1) = NaN;
  cases(end + 1, :) = {'P0 NaN below the diagonal (unread)', with(iP0, P), 'result'};
  P = c.valid{iP0}; P(1, 1) = -Inf;
  cases(end + 1, :) = {'P0 -Inf on the diagonal', with(iP0, P), 'error'};
  cases(end + 1, :) = {'P0 = -I (jitter)', with(iP0, -eye(K)), 'result'};
  cases(end + 1, :) = {'P0 = 0 (jitter)', with(iP0, zeros(K)), 'result'};
  cases(end + 1, :) = {'P0 all 1e308', with(iP0, 1e308 * ones(K)), 'any'};

  % Kinds of call repeated by the flat-memory check, on a larger model:
  % {label, inputs, outputs, outcome} (see plugin_calls.m).
  m = filter_arrays('repeated');
  if strcmp(plugin, 'vexsim')
    v = {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}, 5};
  else
    v = {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}, 5};
  end
  Z = m.Z; Z(:, :, end) = 0;
  H = m.H; H(end, :) = 0;
  singular = replaced(v, iZ, Z, iH, H);
  H = m.H; H(end, :) = [1, 1, 1e-30];
  illcond = replaced(v, iZ, Z, iA, eye(3), iH, H);  % F = diag(1, 1, 1e-30)
  H = m.H; H(3, 2) = -1;
  P = m.P0; P(1, 1) = NaN;
  repeated = {
    'valid, seeded, all outputs',           v,                                     c.max_outputs, 'result'
    'valid, unseeded, 1 output',            v(1:end - 1),                          1, 'result'
    'refused (too few elements)',           replaced(v, slot('Y'), m.Y(1)),        1, ['error ' plugin ':tooFewElements']
    'refused (bad class)',                  replaced(v, slot('Y'), single(m.Y)),   1, ['error ' plugin ':notRealDouble']
    'refused (negative variance)',          replaced(v, iH, H),                    1, ['error ' plugin ':negativeVariance']
    'singular F in the last period',        singular,                              1, ['error ' plugin ':singularMatrix']
    'NaN in P0',                            replaced(v, iP0, P),                   1, ['error ' plugin ':notFactorisable']
    'ill-conditioned F (warning)',          illcond,                               2, ['quiet ' plugin ':illConditioned']
    'ill-conditioned F (warning as error)', illcond,                               2, ['as-error ' plugin ':illConditioned']
  };
end
