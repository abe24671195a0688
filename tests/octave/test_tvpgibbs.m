function test_tvpgibbs()
  % tvpgibbs through the host: the calls it refuses, by identifier; the
  % shapes and the quantities kept; a seeded run reproduced to the bit; the
  % burn-in and the thinning as the run's bookkeeping (the kept draws are
  % those of the sweeps they name, bit for bit); each chain the same bits
  % alone and among others, on 1 and 4 threads; the progress lines.
  check_refused_calls();
  check_shapes_and_store();
  check_seed_reproduces();
  check_burnin_and_thinning();
  check_chains_alone_and_together();
  check_progress_lines();
end

% ---------------------------------------------------------------------------

function m = model(T, n, p)
  % A small VAR's data (Y, Z as the filters take them) and a prior with
  % every field either model reads.
  K = n * (n * p + 1);
  m.T = T; m.n = n; m.p = p; m.K = K;
  y = zeros(n, T + p);
  for t = 2:T + p
    y(:, t) = 0.5 * y(:, t - 1) + 0.3 * sin(t * (1:n)' + 0.7);
  end
  m.Y = y(:, p + 1:end);
  m.Z = zeros(K, n, T);
  for t = 1:T
    x = 1;
    for lag = 1:p
      x = [x; y(:, p + t - lag)];  %#ok<AGROW>
    end
    m.Z(:, :, t) = kron(eye(n), x);
  end
  m.dims = {int32(T), int32(n), int32(p)};
  pr = struct('b0', zeros(K, 1), 'P0', eye(K), 'S_Q', 0.001 * (K + 2) * eye(K), 'nu_Q', K + 2, ...
              'S_S', 0.1 * eye(n), 'nu_S', n + 2, 'logh_mean', log(0.1) * ones(n, 1), ...
              'logh_var', ones(n, 1), 'S_W', 0.02 * ones(n, 1), 'nu_W', 2, ...
              'B', eye(K) - 0.2 * diag(ones(K - 1, 1), -1), 'logv_mean', log(0.001) * ones(K, 1), ...
              'logv_var', ones(K, 1), 'S_Wv', 0.02 * ones(K, 1), 'nu_Wv', 2);
  pr.a0 = cell(1, n);
  pr.Va0 = cell(1, n);
  pr.S_A = cell(1, n);
  pr.nu_A = (1:n)' + 2;
  for i = 2:n
    pr.a0{i} = zeros(i - 1, 1);
    pr.Va0{i} = eye(i - 1);
    pr.S_A{i} = 0.01 * eye(i - 1);
  end
  m.prior = pr;
end

function d = run(m, varargin)
  d = tvpgibbs(m.Y, m.Z, m.prior, struct(varargin{:}), m.dims{:});
end

function check_refused_calls()
  m = model(8, 2, 1);
  s = struct('sweeps', 4, 'burnin', 1, 'seed', 1);
  call = @(prior, settings) tvpgibbs(m.Y, m.Z, prior, settings, m.dims{:});
  with = @(name, value) setfield(s, name, value);
  in_prior = @(name, value) setfield(m.prior, name, value);
  homo = with('model', 'homoskedastic');
  drifting = with('state_covariance', 'drifting');
  drift = with('drifting_A', 1);
  cases = {
    % identifier                     prior                                settings
    'tvpgibbs:badPrior',             1,                                   s
    'tvpgibbs:badPrior',             rmfield(m.prior, 'b0'),              s
    'tvpgibbs:badPrior',             in_prior('P0', eye(3)),              s
    'tvpgibbs:badPrior',             in_prior('nu_Q', [6 6]),             s
    'tvpgibbs:badPrior',             in_prior('nu_W', NaN),               s
    'tvpgibbs:badPrior',             in_prior('a0', {[], [1; 2]}),        s
    'tvpgibbs:badPrior',             in_prior('Va0', [1 2]),              s
    'tvpgibbs:badPrior',             in_prior('S_W', single([1; 1])),     s
    'tvpgibbs:badPrior',             rmfield(m.prior, 'S_S'),             homo
    'tvpgibbs:badPrior',             rmfield(m.prior, 'S_A'),             drift
    'tvpgibbs:badPrior',             in_prior('S_A', {[], [1 2]}),        drift
    'tvpgibbs:badPrior',             in_prior('nu_A', 3),                 drift
    'tvpgibbs:badSetting',           m.prior,                             setfield(homo, 'drifting_A', 1)
    'tvpgibbs:badSetting',           m.prior,                             with('drifting_A', 2)
    'tvpgibbs:badSetting',           m.prior,                             with('store', {'S'})
    'tvpgibbs:badSetting',           m.prior,                             1
    'tvpgibbs:badSetting',           m.prior,                             with('sweep', 4)
    'tvpgibbs:badSetting',           m.prior,                             with('model', 'garch')
    'tvpgibbs:badSetting',           m.prior,                             with('mixture', 8)
    'tvpgibbs:badSetting',           m.prior,                             with('offset', -1)
    'tvpgibbs:badSetting',           m.prior,                             with('sweeps', 0)
    'tvpgibbs:badSetting',           m.prior,                             with('sweeps', 2.5)
    'tvpgibbs:badSetting',           m.prior,                             with('burnin', 4)
    'tvpgibbs:badSetting',           m.prior,                             with('thin', 0)
    'tvpgibbs:badSetting',           m.prior,                             with('chains', 0)
    'tvpgibbs:badSetting',           m.prior,                             with('every', -1)
    'tvpgibbs:badSetting',           m.prior,                             with('store', {'Sigma'})
    'tvpgibbs:badSetting',           m.prior,                             setfield(homo, 'store', {'logh'})
    'tvpgibbs:badSetting',           m.prior,                             with('store', {'beta', 3})
    'tvpgibbs:badSetting',           m.prior,                             with('state_covariance', 'wandering')
    'tvpgibbs:badSetting',           m.prior,                             with('path', 'kalman')
    'tvpgibbs:badSetting',           m.prior,                             with('thin_path', 0)
    'tvpgibbs:badSetting',           m.prior,                             setfield(drifting, 'store', {'Q'})
    'tvpgibbs:badSetting',           m.prior,                             with('store', {'logv'})
    'tvpgibbs:badSetting',           m.prior,                             setfield(drifting, 'store', {'S'})
    'tvpgibbs:badSetting',           m.prior,                             setfield(drift, 'store', {'logv'})
    'tvpgibbs:badPrior',             rmfield(m.prior, 'S_A'),             setfield(drifting, 'drifting_A', 1)
    'tvpgibbs:badPrior',             rmfield(m.prior, 'B'),               drifting
    'tvpgibbs:badPrior',             in_prior('logv_var', ones(3, 1)),    drifting
    'tvpgibbs:badPrior',             in_prior('nu_Wv', Inf),              drifting
    'tvpgibbs:singularMatrix',       in_prior('B', zeros(m.K)),           drifting
    'tvpgibbs:badSeed',              m.prior,                             with('seed', -1)
    'tvpgibbs:badDegreesOfFreedom',  in_prior('nu_Q', -20),               s
    'tvpgibbs:notFactorisable',      in_prior('P0', NaN(m.K)),            s
  };
  for k = 1:rows(cases)
    try
      expect_error(cases{k, 1}, call, cases{k, 2}, cases{k, 3});
    catch err
      error('tvpgibbs:refusal', 'case %d: %s', k, err.message);
    end
  end
  % The prior's field is named in the message, and a stop of the sweep
  % names the chain and the sweep.
  try
    call(in_prior('P0', eye(3)), s);
  catch err
    if isempty(strfind(err.message, 'prior.P0'))
      error('tvpgibbs:badPriorText', 'the refusal does not name prior.P0: %s', err.message);
    end
  end
  try
    call(in_prior('P0', NaN(m.K)), setfield(s, 'first_chain', 5));
  catch err
    if isempty(strfind(err.message, '(chain 5, sweep 1)'))
      error('tvpgibbs:stopText', 'the stop does not name chain 5, sweep 1: %s', err.message);
    end
  end
  % A NaN in the data is named before the run, which then stops.
  Y = m.Y;
  Y(2, 3) = NaN;
  lastwarn('');
  try
    evalc('tvpgibbs(Y, m.Z, m.prior, s, m.dims{:});');
  catch
  end
  [text, id] = lastwarn();
  if ~strcmp(id, 'tvpgibbs:nonFinite') || isempty(strfind(text, 'Y(2, 3)'))
    error('tvpgibbs:nonFinite', 'a NaN in Y(2, 3) was not named: "%s" (%s)', text, id);
  end
  expect_error('tvpgibbs:inputCount', @tvpgibbs, m.Y, m.Z, m.prior, s, m.dims{1:2});
  expect_error('tvpgibbs:tooFewElements', @tvpgibbs, m.Y(1:end - 1), m.Z, m.prior, s, m.dims{:});
end

function check_shapes_and_store()
  % Every quantity of each model, with the draw index and then the chain
  % last; store keeps those named only; no draw kept gives empty draws.
  m = model(8, 2, 1);
  K = m.K; T = m.T; n = m.n;
  sv = run(m, 'sweeps', 9, 'burnin', 2, 'thin', 2, 'chains', 2, 'seed', 4);   % N = 3, C = 2
  homo = run(m, 'model', 'homoskedastic', 'sweeps', 9, 'burnin', 2, 'thin', 2, 'chains', 2, 'seed', 4);
  drift = run(m, 'state_covariance', 'drifting', 'sweeps', 9, 'burnin', 2, 'thin', 2, 'chains', 2, 'seed', 4);
  paths = run(m, 'sweeps', 9, 'burnin', 2, 'thin', 2, 'thin_path', 2, 'chains', 2, 'seed', 4);   % Np = 1
  driftA = run(m, 'drifting_A', 1, 'sweeps', 9, 'burnin', 2, 'thin', 2, 'chains', 2, 'seed', 4);
  both = run(m, 'drifting_A', 1, 'state_covariance', 'drifting', 'sweeps', 9, 'burnin', 2, 'thin', 2, ...
             'thin_path', 2, 'chains', 2, 'seed', 4);   % Np = 1; A_t is kept at every kept draw
  cases = {
    sv,   'beta',  [K T 3 2]
    sv,   'beta0', [K 3 2]
    sv,   'Q',     [K K 3 2]
    sv,   'A',     [n n 3 2]
    sv,   'logh',  [n T 3 2]
    sv,   'logh0', [n 3 2]
    sv,   'W',     [n 3 2]
    homo, 'Sigma', [n n 3 2]
    homo, 'beta',  [K T 3 2]
    drift, 'logv', [K T 3 2]
    drift, 'logv0', [K 3 2]
    drift, 'Wv',   [K 3 2]
    drift, 'A',    [n n 3 2]
    paths, 'beta', [K T 1 2]
    paths, 'logh', [n T 1 2]
    paths, 'W',    [n 3 2]
    driftA, 'A',   [n n T 3 2]
    driftA, 'S',   [1 3 2]
    driftA, 'logh', [n T 3 2]
    both, 'A',     [n n T 3 2]
    both, 'S',     [1 3 2]
    both, 'logv',  [K T 1 2]
    both, 'Wv',    [K 3 2]
    both, 'beta',  [K T 1 2]
  };
  for k = 1:rows(cases)
    [d, name, shape] = cases{k, :};
    if ~isfield(d, name) || ~isequal(size(d.(name)), shape) || ~all(isfinite(d.(name)(:)))
      error('tvpgibbs:shape', 'case %d: %s is not a finite array of size %s', k, name, mat2str(shape));
    end
  end
  if ~isequal(sort(fieldnames(sv))', sort({'beta', 'beta0', 'Q', 'A', 'logh', 'logh0', 'W', 'jittered', ...
                                           'jitter_max'})) || isfield(homo, 'A') || isfield(homo, 'logh') || ...
     isfield(drift, 'Q') || isfield(sv, 'logv')
    error('tvpgibbs:fields', 'the models keep other quantities than they have');
  end
  % The paths of every thin_path-th kept draw are those draws' paths.
  if ~bits_equal(paths.beta(:, :, 1, :), sv.beta(:, :, 2, :)) || ~bits_equal(paths.logh(:, :, 1, :), sv.logh(:, :, 2, :)) ...
     || ~bits_equal(paths.W, sv.W)
    error('tvpgibbs:thinPath', 'the thinned paths are not those of every second kept draw');
  end
  A = sv.A;
  if any(A(1, 1, :)(:) ~= 1) || any(A(1, 2, :)(:) ~= 0) || ~isequal(size(sv.jittered), [1 2])
    error('tvpgibbs:unitLower', 'A is not unit lower triangular, or jittered is not 1 x C');
  end
  some = run(m, 'sweeps', 5, 'burnin', 1, 'seed', 4, 'store', {{'W', 'beta0'}});
  none = run(m, 'sweeps', 5, 'burnin', 1, 'seed', 4, 'store', {{}});
  short = run(m, 'sweeps', 5, 'burnin', 1, 'thin', 9, 'seed', 4);
  if ~isequal(sort(fieldnames(some))', sort({'W', 'beta0', 'jittered', 'jitter_max'})) || ...
     ~isequal(sort(fieldnames(none))', sort({'jittered', 'jitter_max'})) || ~isequal(size(short.beta), [K T 0])
    error('tvpgibbs:store', 'store kept other quantities, or no kept draw gave draws');
  end
end

function check_seed_reproduces()
  % The same seed gives the same bits, another seed other draws; settings
  % [] takes the defaults, with a fresh seed.
  m = model(20, 3, 1);
  for model_name = {'sv', 'homoskedastic'}
    a = run(m, 'model', model_name{1}, 'sweeps', 30, 'burnin', 10, 'seed', 11);
    b = run(m, 'model', model_name{1}, 'sweeps', 30, 'burnin', 10, 'seed', 11);
    c = run(m, 'model', model_name{1}, 'sweeps', 30, 'burnin', 10, 'seed', 12);
    if ~bits_equal(a.beta, b.beta) || ~bits_equal(a.Q, b.Q) || isequal(a.beta, c.beta)
      error('tvpgibbs:seed', '%s: seed 11 twice differs, or seeds 11 and 12 agree', model_name{1});
    end
  end
  % A switch given as a logical is the number: true the bits of 1.
  by_number = run(m, 'drifting_A', 1, 'sweeps', 6, 'burnin', 2, 'seed', 11);
  by_logical = run(m, 'drifting_A', true, 'sweeps', 6, 'burnin', 2, 'seed', 11);
  if ~bits_equal(by_number.A, by_logical.A) || ~bits_equal(by_number.beta, by_logical.beta)
    error('tvpgibbs:logicalSwitch', 'drifting_A true gives other draws than drifting_A 1');
  end
  s10 = run(m, 'sweeps', 30, 'burnin', 10, 'seed', 11);
  s7 = run(m, 'sweeps', 30, 'burnin', 10, 'seed', 11, 'mixture', 7);
  if isequal(s7.logh, s10.logh)
    error('tvpgibbs:mixture', 'the two mixtures gave the same draws');
  end
  fresh1 = tvpgibbs(m.Y, m.Z, m.prior, struct('sweeps', 8), m.dims{:});
  fresh2 = tvpgibbs(m.Y, m.Z, m.prior, struct('sweeps', 8), m.dims{:});
  if size(fresh1.beta, 3) ~= 6 || isequal(fresh1.beta, fresh2.beta)
    error('tvpgibbs:fresh', 'without a seed: not the default burn-in (sweeps/4), or the same draws twice');
  end
end

function check_burnin_and_thinning()
  % Kept draw j of (burnin b, thin h) is sweep b + j*h: the same bits as
  % draw b + j*h of the run that keeps every sweep.
  m = model(15, 2, 2);
  every = run(m, 'sweeps', 40, 'burnin', 0, 'thin', 1, 'seed', 21);
  cases = {
    % burnin  thin
    0,        1
    7,        1
    7,        3
    39,       1
    0,        40
  };
  for k = 1:rows(cases)
    [b, h] = cases{k, :};
    d = run(m, 'sweeps', 40, 'burnin', b, 'thin', h, 'seed', 21);
    sweeps = b + h * (1:floor((40 - b) / h));
    if ~bits_equal(d.beta, every.beta(:, :, sweeps)) || ~bits_equal(d.logh0, every.logh0(:, sweeps)) || ...
       ~bits_equal(d.A, every.A(:, :, sweeps))
      error('tvpgibbs:thinning', 'burn-in %d, thin %d: the kept draws are not sweeps %s', b, h, mat2str(sweeps));
    end
  end
end

function check_chains_alone_and_together()
  % Chain c of a run of C chains is the run of chain c alone
  % (first_chain), bit for bit, on 1 and on 4 threads; the chains differ.
  m = model(30, 3, 2);   % K = 21
  base = {'sweeps', 25, 'burnin', 5, 'seed', 99};
  old = getenv('TVP_THREADS');
  cleanup = onCleanup(@() restore_threads(old));
  got = {};
  for threads = {'1', '4'}
    setenv('TVP_THREADS', threads{1});
    clear tvpgibbs;   % the count is read once per load
    for model_name = {{'model', 'sv'}, {'model', 'homoskedastic'}, {'state_covariance', 'drifting'}, ...
                      {'path', 'filter'}, {'drifting_A', 1}, {'drifting_A', 1, 'state_covariance', 'drifting'}}
      four = run(m, base{:}, model_name{1}{:}, 'chains', 4);
      for c = 0:3
        alone = run(m, base{:}, model_name{1}{:}, 'first_chain', c);
        for q = setdiff(fieldnames(alone)', {'jittered', 'jitter_max'})
          x = reshape(four.(q{1}), [], 4);   % the chain is the last index
          one = x(:, c + 1);
          if ~bits_equal(one, alone.(q{1})(:))
            error('tvpgibbs:chainAlone', 'TVP_THREADS=%s, %s: chain %d alone differs in %s from chain %d of 4', ...
                  threads{1}, strjoin(cellfun(@num2str, model_name{1}, 'UniformOutput', false), ' '), c, ...
                  q{1}, c);
          end
        end
      end
      if isequal(four.beta(:, :, :, 1), four.beta(:, :, :, 2))
        error('tvpgibbs:chainsSame', 'chains 0 and 1 drew the same');
      end
      got{end + 1} = four;  %#ok<AGROW>
    end
  end
  half = numel(got) / 2;
  for k = 1:half
    for q = fieldnames(got{k})'
      if ~bits_equal(got{k}.(q{1}), got{k + half}.(q{1}))
        error('tvpgibbs:threads', 'run %d: the draws of %s on 1 and 4 threads differ', k, q{1});
      end
    end
  end
end

function restore_threads(old)
  setenv('TVP_THREADS', old);
  clear tvpgibbs;
end

function check_progress_lines()
  % A line every so many sweeps and at the last, each with the time taken
  % and to go, and one at the end of the burn-in; none with every = 0.
  m = model(8, 2, 1);
  text = evalc('run(m, ''sweeps'', 23, ''burnin'', 5, ''every'', 10, ''seed'', 1, ''chains'', 2);');
  quiet = evalc('run(m, ''sweeps'', 23, ''burnin'', 5, ''seed'', 1);');
  if numel(strfind(text, 'to go')) ~= 3 || isempty(regexp(text, 'sweep +20 of 23 +[0-9.]+ s taken', 'once')) || ...
     isempty(regexp(text, 'sweep +23 of 23', 'once'))
    error('tvpgibbs:progress', 'expected progress at sweeps 10, 20 and 23, got:\n%s', text);
  end
  if numel(strfind(text, 'end of the burn-in')) ~= 1 || isempty(regexp(text, 'sweep +5 of 23 +end of the burn-in', 'once'))
    error('tvpgibbs:burnin', 'expected one line at the end of the burn-in, sweep 5, got:\n%s', text);
  end
  if ~isempty(strtrim(quiet))
    error('tvpgibbs:quiet', 'every = 0 printed:\n%s', quiet);
  end
end
