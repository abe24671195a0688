function [cases, repeated] = filter_cases(plugin, c)
  % The sweep's calls of a filter that change several inputs at once, and
  % the flat-memory check's kinds of call, for vexlo and tramid alike. c is
  % the plug-in's call table so far (its valid call); the slots of the inputs
  % the two share are found by name.
  slot = @(name) find(strcmp(c.names, name));
  iT = slot('T'); in = slot('n'); ip = slot('p'); iA = slot('A'); iH = slot('H'); iZ = slot('Z');
  with = @(varargin) replaced(c.valid, varargin{:});
  cases = cell(0, 3);
  cases(end + 1, :) = {'n = p = intmax (K overflows)', with(in, intmax('int32'), ip, intmax('int32')), 'error'};
  cases(end + 1, :) = {'n = 65536, p = 65535 (n*p+1 overflows)', with(in, int32(65536), ip, int32(65535)), 'error'};
  cases(end + 1, :) = {'n = 46340, p = 1 (K fits, K*K*T does not)', with(in, int32(46340), ip, int32(1)), 'error'};
  cases(end + 1, :) = {'T = intmax, n = intmax, p = 0', with(iT, intmax('int32'), in, intmax('int32'), ip, int32(0)), 'error'};
  cases(end + 1, :) = {'T = intmax with small n', with(iT, intmax('int32')), 'error'};
  cases(end + 1, :) = {'n = 0, p = 5', with(in, int32(0), ip, int32(5)), 'error'};
  cases(end + 1, :) = {'A singular (zeros)', with(iA, zeros(2)), 'error'};
  cases(end + 1, :) = {'A singular (rank one)', with(iA, ones(2)), 'error'};
  cases(end + 1, :) = {'A nearly singular', with(iA, [1 1; 1 1 + 1e-17]), 'any'};
  Z = c.valid{iZ}; Z(:, :, end) = 0;
  H = c.valid{iH}; H(end, :) = 0;
  cases(end + 1, :) = {'F singular in the last period', with(iZ, Z, iH, H), 'error'};
  H = c.valid{iH}; H(end, :) = [1, 1e-30];
  cases(end + 1, :) = {'F nearly singular in the last period', with(iZ, Z, iH, H), 'any'};
  cases(end + 1, :) = {'every variance zero', with(iH, zeros(size(c.valid{iH}))), 'any'};
  % K = 1000, T = 1000: every input is a few MB, each K x K x T output 8 GB,
  % beyond the child's memory limit: working storage that cannot be
  % obtained, which must be the plug-in's own error.
  Kb = 1000; Tb = 1000;
  big = with(slot('Y'), zeros(1, Tb), iZ, zeros(Kb, Tb), iA, 1, iH, ones(Tb + 1, 1), slot('b0'), zeros(Kb, 1), ...
             slot('P0'), eye(Kb), iT, int32(Tb), in, int32(1), ip, int32(Kb - 1));
  if strcmp(plugin, 'vexlo')
    big = replaced(big, slot('B'), eye(Kb), slot('V'), ones(Tb + 1, Kb));
  else
    big = replaced(big, slot('Q'), eye(Kb));
  end
  cases(end + 1, :) = {'outputs of 8 GB each (beyond the memory limit)', big, 'error'};

  % Kinds of call repeated by the flat-memory check, on a larger model:
  % {label, inputs, outputs, outcome}; outcome 'result', 'error <id>',
  % 'quiet <warning id>' (the warning raised and silenced) or
  % 'as-error <warning id>' (the warning turned into an error).
  m = filter_arrays('repeated');
  v = ifelse(strcmp(plugin, 'vexlo'), {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}}, ...
             {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}});
  Z = m.Z; Z(:, :, end) = 0;
  H = m.H; H(end, :) = 0;
  singular = replaced(v, iZ, Z, iH, H);
  H = m.H; H(end, :) = [1, 1, 1e-30];
  illcond = replaced(v, iZ, Z, iA, eye(3), iH, H);  % F = diag(1, 1, 1e-30)
  repeated = {
    'valid, 4 outputs',                     v,                                           4, 'result'
    'refused (too few elements)',           replaced(v, slot('Y'), m.Y(1)),              1, ['error ' plugin ':tooFewElements']
    'refused (bad class)',                  replaced(v, slot('Y'), single(m.Y)),         1, ['error ' plugin ':notRealDouble']
    'singular F in the last period',        singular,                                    1, ['error ' plugin ':singularMatrix']
    'ill-conditioned F (warning)',          illcond,                                     3, ['quiet ' plugin ':illConditioned']
    'ill-conditioned F (warning as error)', illcond,                                     3, ['as-error ' plugin ':illConditioned']
  };
end
