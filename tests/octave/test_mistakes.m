function test_mistakes()
  % The ordinary mistakes of real work, each with what the user must now
  % see: the warning or error identifier and a piece of its text, or
  % silence. Then: a warning is one per call, warning('off', id) silences
  % it, and the calls' results keep their bits.
  T = 7; n = 2; p = 1; K = n * (n * p + 1);  % T differs from K and n: a permuted shape shows
  randn('state', 31);
  m.Y = randn(n, T);
  m.Z = 0.5 * randn(K, n, T);
  m.B = eye(K) + 0.1 * triu(ones(K), 1);
  m.V = 0.01 * ones(T + 1, K);
  m.Q = 1e-3 * eye(K);
  m.A = [1 0; 0.3 1];
  m.H = ones(T + 1, n);
  m.b0 = zeros(K, 1);
  m.P0 = eye(K);
  d = {int32(T), int32(n), int32(p)};
  tr = @(m) {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, d{:}};
  vx = @(m) {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, d{:}};
  with = @(m, field, value) setfield(m, field, value);
  at = @(x, idx, v) subsasgn(x, substruct('()', idx), v);
  [Btt, Ptt, Ptt1] = tramid(tr(m){:});
  qv = @(s) [s, d, {1}];  % quorvel's inputs from the series {Btt, Ptt, Ptt1}

  cases = {
    % label                                   plug-in    inputs                                                   outputs  expected: 'silent', 'warning <id>' or 'error <id>'; text it holds
    'valid call',                             'tramid',  tr(m),                                                   3,  'silent',                    ''
    'valid vexlo',                            'vexlo',   vx(m),                                                   3,  'silent',                    ''
    'a NaN in Y (a data gap)',                'tramid',  tr(with(m, 'Y', at(m.Y, {2, 4}, NaN))),                  3,  'warning tramid:nonFinite',   'Y holds a NaN in period 4, at Y(2, 4)'
    'an Inf in one period of Z',              'vexlo',   vx(with(m, 'Z', at(m.Z, {3, 1, 2}, Inf))),               3,  'warning vexlo:nonFinite',    'Z holds an Inf in period 2, at Z(3, 1, 2)'
    'a NaN in row 1 of H (never read)',       'tramid',  tr(with(m, 'H', at(m.H, {1, 2}, NaN))),                  3,  'silent',                    ''
    'Y given as T x n',                       'tramid',  tr(with(m, 'Y', m.Y')),                                  3,  'warning tramid:shape',       'Y is 7 x 2 where 2 x 7 (n*T) is expected'
    'Z given as K x T x n',                   'vexlo',   vx(with(m, 'Z', permute(m.Z, [1 3 2]))),                 3,  'warning vexlo:shape',        'Z is 6 x 7 x 2 where 6 x 2 x 7 (K*n*T)'
    'H given as n x (T+1)',                   'tramid',  tr(with(m, 'H', m.H')),                                  3,  'warning tramid:shape',       'H is 2 x 8 where 8 x 2 ((T+1)*n)'
    'V given as K x (T+1)',                   'vexlo',   vx(with(m, 'V', m.V')),                                  3,  'warning vexlo:shape',        'V is 6 x 8 where 8 x 6 ((T+1)*K)'
    'b0 given as a row',                      'tramid',  tr(with(m, 'b0', m.b0')),                                3,  'silent',                    ''
    'Y given flat',                           'tramid',  tr(with(m, 'Y', m.Y(:))),                                3,  'silent',                    ''
    'Ptt given as K x (K*T)',                 'quorvel', qv({Btt, reshape(Ptt, K, K * T), Ptt1}),                   3,  'silent',                    ''
    'Ptt given as K x T x K',                 'quorvel', qv({Btt, permute(Ptt, [1 3 2]), Ptt1}),                    3,  'warning quorvel:shape',      'Ptt is 6 x 7 x 6 where 6 x 6 x 7'
    'A singular: which matrix',               'tramid',  tr(with(m, 'A', ones(2))),                               3,  'error tramid:singularMatrix', 'close to zero. (A)'
    'B singular: which matrix',               'vexlo',   vx(with(m, 'B', zeros(K))),                              3,  'error vexlo:singularMatrix',  'close to zero. (B)'
    'F of period 3 singular',                 'tramid',  tr(with(with(m, 'Z', at(m.Z, {':', ':', 3}, 0)), 'H', at(m.H, {4, ':'}, 0))), 3, 'error tramid:singularMatrix', 'close to zero. (F of period 3)'
    'Ptt1 of period 4 singular',              'quorvel', qv({Btt, Ptt, at(Ptt1, {':', ':', 4}, ones(K))}),         3,  'error quorvel:singularMatrix', 'close to zero. (Ptt1 of period 4)'
    'A = [0 1; NaN 1]: the NaN under a zero', 'tramid',  tr(with(m, 'A', [0 1; NaN 1])),                          3,  'warning tramid:illConditioned', '(A, not finite'
    'A = [NaN 1; 1 1]: the NaN a pivot',      'tramid',  tr(with(m, 'A', [NaN 1; 1 1])),                          3,  'warning tramid:illConditioned', '(A, not finite'
    'A = [1 0; NaN 1]: a zero pivot next',    'vexlo',   vx(with(m, 'A', [1 0; NaN 1])),                          3,  'warning vexlo:illConditioned',  '(A, not finite'
    'A = [0 1; Inf 1]',                       'vexlo',   vx(with(m, 'A', [0 1; Inf 1])),                          3,  'warning vexlo:illConditioned',  '(A, not finite'
    'A = [1 0; Inf 1]: then a zero pivot',    'tramsim', tr(with(m, 'A', [1 0; Inf 1])),                          1,  'warning tramsim:illConditioned', '(A, not finite'
    'A = [0 0; 0 -Inf]: a zero column',       'vexsim',  vx(with(m, 'A', [0 0; 0 -Inf])),                         1,  'warning vexsim:illConditioned', '(A, not finite'
    'F overflows (Z near 1e308)',             'tramid',  tr(with(m, 'Z', 1e308 * ones(K, n, T))),                 3,  'warning tramid:illConditioned', '(F of period 1, not finite'
    'P0 = -eye(K), data of little weight',    'quorvel', qv(series(with(with(m, 'P0', -eye(K)), 'Z', 1e-3 * m.Z), tr)), 3, 'warning quorvel:largeJitter', 'The covariance of period 7 needed a jitter'
    'Q = -1e-3*eye(K)',                       'quorvel', qv(series(with(m, 'Q', -1e-3 * eye(K)), tr)),        3,  'warning quorvel:largeJitter', 'needed a jitter of'
    'Q = -eye(K): a jitter of 1e17',          'quorvel', qv(series(with(m, 'Q', -eye(K)), tr)),               3,  'warning quorvel:largeJitter', 'needed a jitter of'
    'a NaN in Y, the simulation smoother',    'tramsim', tr(with(m, 'Y', at(m.Y, {2, 4}, NaN))),                  1,  'warning tramsim:nonFinite',  'Y holds a NaN in period 4, at Y(2, 4)'
    'Z given as K x T x n to vexsim',         'vexsim',  vx(with(m, 'Z', permute(m.Z, [1 3 2]))),                 1,  'warning vexsim:shape',       'Z is 6 x 7 x 2 where 6 x 2 x 7 (K*n*T)'
    'a NaN below the diagonal of P0 (unread)', 'vexsim', vx(with(m, 'P0', at(m.P0, {2, 1}, NaN))),               1,  'silent',                    ''
    'F of period 3 singular, vexsim',         'vexsim',  vx(with(with(m, 'Z', at(m.Z, {':', ':', 3}, 0)), 'H', at(m.H, {4, ':'}, 0))), 1, 'error vexsim:singularMatrix', 'close to zero. (F of period 3)'
    'P0 = -eye(K) in the simulation smoother', 'tramsim', tr(with(m, 'P0', -eye(K))),                            1,  'warning tramsim:largeJitter', 'P0 needed a jitter of'
    'Q = -1e-3*eye(K) in tramsim',            'tramsim', tr(with(m, 'Q', -1e-3 * eye(K))),                        1,  'warning tramsim:largeJitter', 'Q needed a jitter of'
    'P0 = -4*eye(K)',                         'tramid',  tr(with(m, 'P0', -4 * eye(K))),                          3,  'warning tramid:notPositiveDefinite', 'P0 is not positive semidefinite: its Cholesky factorisation meets pivot -4 at row 1'
    'Q = -4*eye(K)',                          'tramid',  tr(with(m, 'Q', -4 * eye(K))),                           3,  'warning tramid:notPositiveDefinite', 'Q is not positive semidefinite'
    'P0 with P0(1, 2) = 2: indefinite',       'vexlo',   vx(with(m, 'P0', at(at(m.P0, {1, 2}, 2), {2, 1}, 2))),   3,  'warning vexlo:notPositiveDefinite', 'P0 is not positive semidefinite: its Cholesky factorisation meets pivot -3 at row 2'
    'P0 = -4*eye(K), vexsim',                 'vexsim',  vx(with(m, 'P0', -4 * eye(K))),                          1,  'warning vexsim:notPositiveDefinite', 'P0 is not positive semidefinite'
    'Q = -4*eye(K), tramsim',                 'tramsim', tr(with(m, 'Q', -4 * eye(K))),                           1,  'warning tramsim:notPositiveDefinite', 'Q is not positive semidefinite'
    'P0 = zeros(K): a known start',           'tramid',  tr(with(m, 'P0', zeros(K))),                             3,  'silent',                    ''
    'P0 = ones(K): semidefinite',             'vexlo',   vx(with(m, 'P0', ones(K))),                              3,  'silent',                    ''
    'Q = ones(K) - 1e-15*eye(K): rounding',   'tramid',  tr(with(m, 'Q', ones(K) - 1e-15 * eye(K))),              3,  'silent',                    ''
    'quorvel given p - 1: the sizes say so',  'quorvel', {Btt, Ptt, Ptt1, d{1:2}, int32(p - 1), 1},              3,  'error quorvel:singularMatrix', 'Btt holds 42 elements (6 x 7), where K = 2 from n = 2, p = 0 and T = 7 imply 14 (2 x 7): check n, p and T.'
    'quorvel given T - 2: the sizes say so',  'quorvel', {Btt, Ptt, Ptt1, int32(T - 2), d{2:3}, 1},              3,  'silent',                    ''
    'H(3, 1) = -1e-7',                        'tramsim', tr(with(m, 'H', at(m.H, {3, 1}, -1e-7))),                1,  'error tramsim:negativeVariance', 'H(3, 1) is negative (-1e-07);'
    'H(3, 1) = -1e308',                       'tramsim', tr(with(m, 'H', at(m.H, {3, 1}, -1e308))),               1,  'error tramsim:negativeVariance', 'H(3, 1) is negative (-1e+308);'
    'V(2, 4) = -0.1',                         'vexsim',  vx(with(m, 'V', at(m.V, {2, 4}, -0.1))),                 1,  'error vexsim:negativeVariance', 'V(2, 4) is negative (-0.1);'
    'H(3, 1) = -Inf',                         'vexsim',  vx(with(m, 'H', at(m.H, {3, 1}, -Inf))),                 1,  'error vexsim:negativeVariance', 'H(3, 1) is negative (-Inf);'
    'plindor(-eye(2))',                       'plindor', {-eye(2)},                                               2,  'warning plindor:largeJitter', 'The matrix needed a jitter of 9.999999682655222, large against its diagonal (largest magnitude 1, an entry at most 0)'
    'plindor(ones(2)): semidefinite, small',  'plindor', {ones(2)},                                               2,  'silent',                    ''
    'plindor with +Inf above the diagonal',   'plindor', {at(eye(1000), {3, 700}, Inf)},                          1,  'error plindor:notFactorisable', 'holds a NaN or an Inf'
    'plindor with -1e308 on the diagonal',    'plindor', {-1e308 * eye(3)},                                       1,  'error plindor:notFactorisable', 'no finite jitter'
  };
  for r = 1:rows(cases)
    [label, plugin, args, nout, expected, holds] = cases{r, :};
    check_case(label, plugin, args, nout, expected, holds);
  end

  % plindor's second output is the jitter added: 0 without, E0*10^21 for -I.
  [W, E] = plindor([4 2; 2 9]);
  assert(E == 0 && isequal(size(W), [2 2]), 'plindor: a jitter for a positive definite matrix');
  state = warning('off', 'plindor:largeJitter');
  [W, E] = plindor(-eye(2));
  warning(state);
  assert(E == carried_jitter(21) && all(abs(diag(W) - 3) < 1e-6), 'plindor(-eye(2)): jitter %g', E);

  % One warning per call, however many periods hold NaN or need the jitter.
  printed = evalc('tramid(tr(with(m, ''Y'', NaN(n, T))){:});');
  assert(numel(strfind(printed, 'warning: tramid:')) == 1, 'a NaN Y in every period gave:\n%s', printed);
  Z = m.Z; Z(1, 1, 2) = NaN;
  printed = evalc('[~, ~, ~, rc] = vexlo(vx(with(m, ''Z'', Z)){:});');
  assert(numel(strfind(printed, 'nonFinite')) + numel(strfind(printed, 'Z holds a NaN')) >= 1, ...
         'no nonFinite warning:\n%s', printed);
  assert(numel(strfind(printed, 'too ill-conditioned')) == 1, 'a NaN in Z(:,:,2) gave:\n%s', printed);

  % warning('off', id) silences each of them.
  for id = {'tramid:nonFinite', 'tramid:shape'}
    state = warning('off', id{1});
    printed = evalc('tramid(tr(with(with(m, ''Y'', at(m.Y, {1, 1}, NaN)), ''H'', m.H'')){:});');
    warning(state);
    assert(numel(strfind(printed, 'warning: tramid:')) == 1, '%s off: still\n%s', id{1}, printed);
  end

  % The bits of valid calls do not depend on the warnings or on which
  % outputs are asked for.
  [B1, P1, P11, r1, l1] = tramid(tr(m){:});
  B2 = tramid(tr(m){:});
  assert(bits_equal(B1, B2) && bits_equal(B1, Btt) && bits_equal(P1, Ptt) && bits_equal(P11, Ptt1), ...
         'asking for one output changed the bits');
  assert(isequal(size(l1), [T 1]) && all(isfinite(l1)), 'loglik is not T x 1 finite');
end

function s = series(m, tr)
  % tramid's three outputs, as a cell.
  s = cell(1, 3);
  [s{:}] = tramid(tr(m){:});
end

function check_case(label, plugin, args, nout, expected, holds)
  words = strsplit(expected, ' ');
  kind = words{1};
  id = '';
  if numel(words) > 1
    id = words{2};
  end
  out = cell(1, nout);
  lastwarn('', '');
  err = [];
  if strcmp(kind, 'warning')
    % The warning turned into an error stops the call by its identifier.
    state = warning('error', id);
    try
      [out{:}] = feval(plugin, args{:});
    catch err
    end
    warning(state);
    if isempty(err)
      error('test_mistakes:noWarning', '%s: expected the warning %s, got none', label, id);
    elseif !strcmp(err.identifier, id)
      error('test_mistakes:noWarning', '%s: expected the warning %s, got %s: %s', label, id, err.identifier, err.message);
    end
    if isempty(strfind(err.message, holds))
      error('test_mistakes:warningText', '%s: the warning says "%s", without "%s"', label, err.message, holds);
    end
    % Raised as a warning, the call returns its outputs.
    state = warning('off', id);
    [out{:}] = feval(plugin, args{:});
    warning(state);
    return;
  end
  try
    printed = evalc('[out{:}] = feval(plugin, args{:});');
  catch err
  end
  switch kind
    case 'silent'
      if !isempty(err)
        error('test_mistakes:failed', '%s: %s', label, err.message);
      end
      if !isempty(strfind(printed, ['warning: ' plugin ':'])) || !isempty(lastwarn())
        error('test_mistakes:notSilent', '%s: expected silence, got:\n%s%s', label, printed, lastwarn());
      end
    case 'error'
      if isempty(err)
        error('test_mistakes:noError', '%s: expected %s, got none', label, id);
      elseif !strcmp(err.identifier, id)
        error('test_mistakes:noError', '%s: expected %s, got %s: %s', label, id, err.identifier, err.message);
      end
      if isempty(strfind(err.message, holds))
        error('test_mistakes:errorText', '%s: the error says "%s", without "%s"', label, err.message, holds);
      end
  end
end
