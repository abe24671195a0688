function test_smoothers()
  % vexsim and tramsim through the host: shapes and classes of the outputs,
  % seeds and the stream across calls, the log density and condition
  % estimates against the filters, the draws against quorvel's, the
  % identifiers of the calls they refuse and of their warning, and a whole
  % Gibbs run of the demo with each sampler.
  check_shapes();
  check_seeds_and_streams();
  check_against_the_filters();
  check_draws_against_quorvel();
  check_refused_calls();
  check_failures_inside();
  check_ill_conditioned_warning();
  check_gibbs_posterior_is_quorvels();
end

% ---------------------------------------------------------------------------

function m = model(T, n, p)
  % A small well-posed model of both forms.
  K = n * (n * p + 1);
  m.T = T; m.n = n; m.p = p; m.K = K;
  m.Y = reshape(sin(1:n * T), n, T);
  m.Z = 0.5 * reshape(cos(1:K * n * T), K, n, T);
  m.Q = 0.01 * eye(K) + 0.002 * ones(K);
  m.B = eye(K) + 0.1 * triu(ones(K), 1);
  m.V = 0.01 + 0.01 * reshape(abs(sin(1:(T + 1) * K)), T + 1, K);
  m.A = eye(n) + 0.3 * tril(ones(n), -1);
  m.H = 0.5 + reshape(abs(cos(1:(T + 1) * n)), T + 1, n);
  m.b0 = 0.1 * ones(K, 1);
  m.P0 = eye(K);
  m.dims = {int32(T), int32(n), int32(p)};
end

function args = inputs(plugin, m)
  % The inputs of the plug-in (and of its filter), without a seed.
  if strcmp(plugin, 'vexsim')
    args = {m.Y, m.Z, m.B, m.V, m.A, m.H, m.b0, m.P0, m.dims{:}};
  else
    args = {m.Y, m.Z, m.Q, m.A, m.H, m.b0, m.P0, m.dims{:}};
  end
end

function f = filter_of(plugin)
  if strcmp(plugin, 'vexsim')
    f = 'vexlo';
  else
    f = 'tramid';
  end
end

function check_shapes()
  % T, n, p: every output double, real, full and of its shape; double
  % dimensions, flat arrays and extra elements give the same draw; fewer
  % outputs give the leading ones.
  cases = {
    1, 1, 1
    3, 1, 1
    2, 3, 2    % K = 21
    4, 2, 0    % intercepts only
  };
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    nouts = 4 + strcmp(name, 'tramsim');
    for r = 1:rows(cases)
      [T, n, p] = cases{r, :};
      label = sprintf('%s, T = %d, n = %d, p = %d', name, T, n, p);
      m = model(T, n, p);
      args = [inputs(name, m), {11}];
      outs = cell(1, nouts);
      [outs{:}] = feval(name, args{:});
      sizes = {[m.K, T], [T, 1], [T, 1], [1, 1], [1, 1]};
      for k = 1:nouts
        assert(isequal(size(outs{k}), sizes{k}), '%s: output %d is %s', label, k, mat2str(size(outs{k})));
        assert(isa(outs{k}, 'double') && isreal(outs{k}) && !issparse(outs{k}), '%s: output %d class', label, k);
      end
      assert(all(isfinite(outs{1}(:))) && all(isfinite(outs{2})), '%s: finite', label);
      assert(all(cellfun(@(j) j == 0, outs(4:end))), '%s: these Q and P0 need no jitter', label);
      flat = args;
      flat{2} = reshape(m.Z, m.K, []);
      flat{end - 4} = [m.P0(:); NaN];
      same = {
        'double dimensions', [args(1:end - 4), {T, n, p, 11}]
        'flat Z, extra element in P0', flat
      };
      for s = 1:rows(same)
        assert(bits_equal(feval(name, same{s, 2}{:}), outs{1}), '%s: %s changes the draw', label, same{s, 1});
      end
      [B1, l1] = feval(name, args{:});
      assert(bits_equal(B1, outs{1}) && bits_equal(l1, outs{2}), '%s: two outputs', label);
    end
  end
end

function check_seeds_and_streams()
  % A seed in any accepted class gives the same draw, another seed another;
  % unseeded calls continue the stream, a seed starts it again; the two
  % plug-ins have a stream each.
  m = model(3, 2, 1);
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    args = inputs(name, m);
    draw = @(varargin) feval(name, args{:}, varargin{:});
    ref = draw(11);
    for seed = {int32(11), uint8(11), uint64(11), int16(11)}
      assert(bits_equal(draw(seed{1}), ref), '%s: seed 11 of class %s', name, class(seed{1}));
    end
    assert(!isequal(draw(12), ref), '%s: seeds 11 and 12 give one draw', name);
    first = draw(5);
    next = draw();
    assert(!isequal(next, first), '%s: the call after a seeded one repeats it', name);
    assert(bits_equal(draw(5), first) && bits_equal(draw(), next), '%s: seed 5 again', name);
    a = draw();
    b = draw();
    assert(!isequal(a, b), '%s: two unseeded calls gave the same draw', name);
  end
  vexsim(inputs('vexsim', m){:}, 5);
  t5 = tramsim(inputs('tramsim', m){:}, 5);
  vexsim(inputs('vexsim', m){:});
  assert(bits_equal(tramsim(inputs('tramsim', m){:}, 5), t5), 'a seeded tramsim depends on vexsim''s stream');
end

function check_against_the_filters()
  % The condition estimates and the log densities are the filter's (its
  % fourth and fifth outputs) to rounding, as the help says, on a table of
  % models; and the log density of y is the Gaussian density of the stacked
  % y, computed here directly.
  cases = {
    % label                          T   n  p  P0 scale  Z scale
    'n = 1',                         9,  1, 1, 1,        1
    'n = 2',                         5,  2, 1, 1,        1
    'n = 3, p = 2 (K = 21)',         7,  3, 2, 1,        1
    'intercepts only',               6,  2, 0, 1,        1
    'a vague prior (P0 = 1e4*I)',    8,  2, 1, 1e4,      1
    'a tight prior (P0 = 1e-4*I)',   8,  2, 1, 1e-4,     1
    'large regressors',              6,  2, 1, 1,        1e3
  };
  for r = 1:rows(cases)
    [label, T, n, p, P0_scale, Z_scale] = cases{r, :};
    m = model(T, n, p);
    m.P0 = P0_scale * m.P0;
    m.Z = Z_scale * m.Z;
    for plugin = {'vexsim', 'tramsim'}
      name = plugin{1};
      args = inputs(name, m);
      [~, loglik, rcondF] = feval(name, args{:}, 3);
      [~, ~, ~, filter_rcond, filter_loglik] = feval(filter_of(name), args{:});
      assert(max(abs(rcondF - filter_rcond) ./ filter_rcond) < 1e-8, '%s, %s: rcondF', label, name);
      assert(max(abs(loglik - filter_loglik) ./ abs(filter_loglik)) < 1e-10, '%s, %s: loglik against the filter''s', ...
             label, name);
    end
  end
  m = model(5, 2, 1);
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    args = inputs(name, m);
    loglik = nthargout(2, @feval, name, args{:}, 3);
    [mu, S] = stacked_y(name, m);
    y = m.Y(:);
    direct = -0.5 * (numel(y) * log(2 * pi) + log(det(S)) + (y - mu)' * (S \ (y - mu)));
    assert(abs(sum(loglik) - direct) < 1e-10 * abs(direct), '%s: log likelihood %.15g, directly %.15g', ...
           name, sum(loglik), direct);
  end
end

function [mu, S] = stacked_y(name, m)
  % Mean and covariance of the stacked y_1..y_T under the prior.
  K = m.K; T = m.T; n = m.n;
  C = zeros(K * T);
  Qsum = m.P0;
  cum = cell(1, T);
  for t = 1:T
    if strcmp(name, 'vexsim')
      Binv = inv(m.B);
      Qt = Binv * diag(m.V(t + 1, :)) * Binv';
    else
      Qt = m.Q;
    end
    Qsum = Qsum + Qt;
    cum{t} = Qsum;
  end
  Hm = zeros(n * T, K * T);
  R = zeros(n * T);
  for s = 1:T
    for t = 1:T
      C((s - 1) * K + (1:K), (t - 1) * K + (1:K)) = cum{min(s, t)};
    end
    Hm((s - 1) * n + (1:n), (s - 1) * K + (1:K)) = m.Z(:, :, s)';
    Ainv = inv(m.A);
    R((s - 1) * n + (1:n), (s - 1) * n + (1:n)) = Ainv * diag(m.H(s + 1, :)) * Ainv';
  end
  mu = Hm * repmat(m.b0, T, 1);
  S = Hm * C * Hm' + R;
end

function check_draws_against_quorvel()
  % The mean and spread of many draws agree with quorvel's on the same
  % inputs (the C++ tests compare every moment with the exact ones).
  m = model(4, 2, 1);
  N = 4000;
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    args = inputs(name, m);
    [Btt, Ptt, Ptt1] = feval(filter_of(name), args{:});
    X = zeros(m.K * m.T, N);
    Y = X;
    feval(name, args{:}, 1);
    quorvel(Btt, Ptt, Ptt1, m.dims{:}, 2);
    for k = 1:N
      X(:, k) = reshape(feval(name, args{:}), [], 1);
      Y(:, k) = reshape(quorvel(Btt, Ptt, Ptt1, m.dims{:}), [], 1);
    end
    sd = std(Y, 0, 2);
    z = (mean(X, 2) - mean(Y, 2)) ./ (sd * sqrt(2 / N));
    ratio = var(X, 0, 2) ./ var(Y, 0, 2);
    % 24 means: |z| <= 4.5 fails a correct pair about once in 10^4.
    assert(max(abs(z)) < 4.5, '%s: a mean %.2f standard errors from quorvel''s', name, max(abs(z)));
    assert(all(abs(ratio - 1) < 0.15), '%s: variances %s times quorvel''s', name, mat2str(ratio', 3));
  end
end

function check_refused_calls()
  % Arguments refused before any work, by identifier.
  m = model(3, 2, 1);
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    valid = inputs(name, m);
    k = numel(valid);
    iH = 6 - strcmp(name, 'tramsim');
    most = 4 + strcmp(name, 'tramsim');
    with = @(i, v) [valid(1:i - 1), {v}, valid(i + 1:end)];
    H = m.H; H(3, 1) = -0.1;
    V = m.V; V(2, 2) = -1e-9;
    cases = {
      % label               args                                   nout                  identifier
      'too few inputs',     valid(1:end - 1),                      1,                    'inputCount'
      'too many inputs',    [valid, {1, 2}],                       1,                    'inputCount'
      'too many outputs',   valid,                                 most + 1,             'outputCount'
      'T = 0',              with(k - 2, int32(0)),                 1,                    'badDimension'
      'p = -1',             with(k, int32(-1)),                    1,                    'badDimension'
      'n = 2^31 - 1',       with(k - 1, int32(2147483647)),        1,                    'sizeOverflow'
      'Y single',           with(1, single(m.Y)),                  1,                    'notRealDouble'
      'Z one short',        with(2, m.Z(1:end - 1)),               1,                    'tooFewElements'
      'P0 a cell',          with(k - 3, {m.P0}),                   1,                    'notRealDouble'
      'seed -1',            [valid, {-1}],                         1,                    'badSeed'
      'seed 1.5',           [valid, {1.5}],                        1,                    'badSeed'
      'a negative h',       with(iH, H),                           1,                    'negativeVariance'
    };
    if strcmp(name, 'vexsim')
      cases(end + 1, :) = {'a negative v', with(4, V), 1, 'negativeVariance'};
    end
    for r = 1:rows(cases)
      [label, args, nout, id] = cases{r, :};
      try
        expect_error([name ':' id], @call_plugin, name, args, nout);
      catch err
        error('%s, %s: %s', name, label, err.message);
      end
    end
  end
end

function check_failures_inside()
  % Stops inside the draw: the identifier and what the message names; the
  % plug-in is usable afterwards.
  m = model(3, 2, 1);
  K = m.K;
  Zs = m.Z; Zs(:, :, 3) = 0;
  Hs = m.H; Hs(4, :) = 0;
  cases = {
    % plug-in   slot  value                         slot  value  identifier          message holds
    'tramsim',  3,    [NaN zeros(1, K - 1); zeros(K - 1, K)] + eye(K), 0, [],  'notFactorisable',  'Q cannot'
    'tramsim',  7,    -Inf * eye(K),                 0,    [],    'notFactorisable',  'P0 cannot'
    'vexsim',   8,    diag([1, NaN, ones(1, K - 2)]), 0,   [],    'notFactorisable',  'P0 cannot'
    'vexsim',   3,    zeros(K),                      0,    [],    'singularMatrix',   'singular'
    'tramsim',  4,    ones(2),                       0,    [],    'singularMatrix',   'singular'
    'vexsim',   2,    Zs,                            6,    Hs,    'singularMatrix',   'singular'
  };
  for r = 1:rows(cases)
    [name, i, v, j, w, id, holds] = cases{r, :};
    args = inputs(name, m);
    args{i} = v;
    if j > 0
      args{j} = w;
    end
    try
      feval(name, args{:});
      error('test:noError', '%s: no error', name);
    catch err
      assert(strcmp(err.identifier, [name ':' id]), '%s row %d: %s (%s)', name, r, err.identifier, err.message);
      assert(!isempty(strfind(err.message, holds)), '%s row %d: message "%s"', name, r, err.message);
    end
    assert(all(isfinite(feval(name, inputs(name, m){:})(:))), '%s: a call after the stop', name);
  end
end

function check_ill_conditioned_warning()
  % An ill-conditioned F is inverted and used, with a warning whose
  % identifier names the plug-in.
  m = model(3, 2, 1);
  m.Z(:, :, 2) = 0;
  m.A = eye(2);
  m.H(3, :) = [1, 1e-30];
  for plugin = {'vexsim', 'tramsim'}
    name = plugin{1};
    lastwarn('');
    [B, ~, rc] = feval(name, inputs(name, m){:}, 1);
    [msg, id] = lastwarn();
    assert(strcmp(id, [name ':illConditioned']), '%s: warning id "%s"', name, id);
    assert(!isempty(strfind(msg, 'RCOND = ')), '%s: warning "%s"', name, msg);
    assert(rc(2) <= 2^-52 && rc(1) > 2^-52, '%s: rcondF %s', name, mat2str(rc));
    assert(all(isfinite(B(:))), '%s: the draw goes on', name);
  end
end

function check_gibbs_posterior_is_quorvels()
  % Whole Gibbs runs of the example sampler with each way of drawing the
  % path, in pairs: chain c of both samplers runs on the data simulated
  % from seed c and from the same starting values, so both its sweeps have
  % the same distribution at every step, burn-in or not, and the difference
  % of the two posterior means has mean 0. Over six pairs, each
  % coefficient and period gives a paired t statistic with 5 degrees of
  % freedom (E z^2 = 5/3); a sampler of another distribution (the path
  % without y+, for one) moves most of them by many standard errors.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'examples'));
  addpath(fullfile(here, '..', '..', 'toolbox'));  % the demo's helpers
  pairs = 6;
  d = [];
  for c = 1:pairs
    d(:, c) = gibbs_mean('quorvel', 100 + c) - gibbs_mean('tramsim', 100 + c);  %#ok<AGROW>
  end
  z = mean(d, 2) ./ (std(d, 0, 2) / sqrt(pairs));
  printf('Gibbs posterior means, quorvel against tramsim: mean z^2 %.2f, largest |z| %.2f over %d\n', ...
         mean(z .^ 2), max(abs(z)), numel(z));
  assert(mean(z .^ 2) < 3, 'the two samplers'' posterior means differ: mean z^2 = %.2f', mean(z .^ 2));
  assert(mean(abs(z) > 5) < 0.02, '%.1f%% of the posterior means more than 5 standard errors apart', ...
         100 * mean(abs(z) > 5));
  expect_error('tvp_gibbs_demo:badSampler', @tvp_gibbs_demo, 'sampler', 'vexsim');
end

function m = gibbs_mean(sampler, seed)
  % The posterior mean path of a short run of the example sampler.
  evalc('out = tvp_gibbs_demo(''sweeps'', 150, ''burnin'', 30, ''T'', 100, ''seed'', seed, ''output'', '''', ''every'', 0, ''sampler'', sampler);');
  m = out.beta_mean(:);
end
