function test_toolbox_outputs()
  % What a run hands back: impulse responses against the companion form of
  % the VAR, inefficiency factors against chains whose factor is known,
  % quantiles, and the entry point's storage, thinning, callback,
  % progress lines, reproducibility from the seed and its errors.
  check_irf_against_companion();
  check_ineff_known_chains();
  check_quantiles();
  check_run_bookkeeping('compiled');
  check_run_bookkeeping('mcode');
  check_chains();
  check_run_errors();
end

function post = handmade_post(model)
  % n = 3, p = 2, T = 5 periods dated 2000, 2000.25, ...; N = 4 draws.
  rng(21);
  n = 3; p = 2; T = 5; N = 4; K = n * (n * p + 1);
  post.settings = tvp_var_settings('model', model);
  post.d = struct('n', n, 'p', p, 'K', K, 'T', T);
  post.dates = 2000 + (0:T - 1)' / 4;
  post.names = {'a', 'b', 'c'};
  post.beta = 0.25 * randn(K, T, N);
  post.A = repmat(eye(n), [1 1 N]);
  post.logh = 0.3 * randn(n, T, N);
  post.Sigma = zeros(n, n, N);
  for j = 1:N
    post.A(:, :, j) = post.A(:, :, j) + tril(0.4 * randn(n), -1);
    M = randn(n);
    post.Sigma(:, :, j) = M * M' + eye(n);
  end
end

function check_irf_against_companion()
  % Response at horizon s = J*F^s*J'*P, F the companion matrix of the
  % period's lag matrices (the coefficient positions read off the layout
  % of Z: equation i's lag-l coefficient of y_v at (i-1)*k + 1 + (l-1)*n + v),
  % P the lower Cholesky factor of Sigma_t, formed from Sigma_t itself.
  for model = {'sv', 'homoskedastic'}
    post = handmade_post(model{1});
    n = 3; p = 2; k = n * p + 1; H = 6;
    for shock_size = {'sd', 'unit'}
      irf = tvp_irf(post, [2000.25 2001], H, 'shock_size', shock_size{1});
      periods = [2 5];
      if ~isequal(irf.periods, periods) || ~isequal(size(irf.draws), [n n H + 1 2 4])
        error('outputs:irfShape', 'responses of size %s at periods %s', mat2str(size(irf.draws)), ...
              mat2str(irf.periods));
      end
      for dd = 1:2
        t = periods(dd);
        for j = 1:4
          b = post.beta(:, t, j);
          Al = zeros(n, n, p);
          for i = 1:n
            for l = 1:p
              for v = 1:n
                Al(i, v, l) = b((i - 1) * k + 1 + (l - 1) * n + v);
              end
            end
          end
          F = [Al(:, :, 1) Al(:, :, 2); eye(n) zeros(n)];
          if strcmp(model{1}, 'sv')
            Sigma = inv(post.A(:, :, j)) * diag(exp(post.logh(:, t, j))) * inv(post.A(:, :, j))';
          else
            Sigma = post.Sigma(:, :, j);
          end
          P = chol(Sigma, 'lower');
          if strcmp(shock_size{1}, 'unit')
            P = P * diag(1 ./ diag(P));
          end
          J = [eye(n) zeros(n)];
          for s = 0:H
            want = J * F ^ s * J' * P;
            got = irf.draws(:, :, s + 1, dd, j);
            if max(abs(got(:) - want(:))) > 1e-10
              error('outputs:irf', '%s, %s: the response at horizon %d, period %d, draw %d is off by %g', ...
                    model{1}, shock_size{1}, s, t, j, max(abs(got(:) - want(:))));
            end
          end
        end
      end
      med = tvp_quantiles(irf.draws, 0.5, 5);
      if ~isequal(irf.median, med) || any(irf.lo(:) > irf.median(:)) || any(irf.hi(:) < irf.median(:))
        error('outputs:irfBands', 'the median or the band of the responses is off');
      end
    end
  end
  post = handmade_post('sv');
  expect_error('tvp_irf:badDate', @tvp_irf, post, 1999, 4);
  expect_error('tvp_irf:notStored', @tvp_irf, rmfield(post, 'logh'), 2000, 4);
  expect_error('tvp_irf:badHorizon', @tvp_irf, post, 2000, -1);
end

function check_ineff_known_chains()
  % AR(1) chains with coefficient phi have the factor (1 + phi)/(1 - phi);
  % independent draws 1. 20000 draws each; the estimates within 15%.
  rng(5);
  N = 20000;
  phis = [0 0.5 0.9 -0.5];
  x = zeros(N, numel(phis));
  e = randn(N, numel(phis));
  x(1, :) = e(1, :) ./ sqrt(1 - phis .^ 2);
  for t = 2:N
    x(t, :) = phis .* x(t - 1, :) + e(t, :);
  end
  [f, ess] = tvp_ineff([x, ones(N, 1)]);
  want = (1 + phis) ./ (1 - phis);
  if any(abs(f(1:end - 1) ./ want - 1) > 0.15) || ~isnan(f(end)) || ...
     max(abs(ess(1:end - 1) - N ./ f(1:end - 1))) > 1e-6
    error('outputs:ineff', 'inefficiency factors %s, expected %s (and NaN for a constant chain)', ...
          mat2str(f, 3), mat2str(want, 3));
  end
end

function check_quantiles()
  x = reshape([5 1 4 2 3, 10 30 20 50 40], 5, 2);     % two columns of five
  % probabilities, expected quantiles of the two columns (linear
  % interpolation between order statistics)
  cases = {
    0,    [1 10]
    1,    [5 50]
    0.5,  [3 30]
    0.25, [2 20]
    0.1,  [1.4 14]
  };
  for i = 1:size(cases, 1)
    got = tvp_quantiles(x, cases{i, 1}, 1);
    if max(abs(got - cases{i, 2})) > 1e-12
      error('outputs:quantiles', 'the %.2f quantiles are %s, not %s', cases{i, 1}, mat2str(got), ...
            mat2str(cases{i, 2}));
    end
  end
  q = tvp_quantiles(permute(x, [3 1 2]), [0.5 0.25], 2);   % along the middle dimension
  if ~isequal(size(q), [1 2 2]) || ~isequal(squeeze(q(1, 1, :))', [3 30])
    error('outputs:quantilesDim', 'quantiles along dimension 2 are wrong');
  end
  expect_error('tvp_quantiles:badProb', @tvp_quantiles, x, 1.5, 1);
end

function [data, dates] = short_data()
  rng(8);
  T0 = 45;
  data = zeros(T0, 2);
  for t = 2:T0
    data(t, :) = 0.1 + 0.6 * data(t - 1, :) + 0.3 * randn(1, 2);
  end
  dates = 1990 + (0:T0 - 1)' / 4;
end

function check_run_bookkeeping(engine)
  % Burn-in, thinning and storage, with either engine: kept =
  % floor((sweeps - burnin)/thin) draws of the requested quantities only;
  % the callback sees each kept state in order; progress lines with the
  % time to go and one at the end of the burn-in; the same seed gives the
  % same bits, another seed another chain; the diagnostics cover every
  % stored quantity.
  [data, dates] = short_data();
  base = {'tau', 12, 'dates', dates, 'names', {'u', 'v'}, 'engine', engine};
  seen = containers.Map('KeyType', 'double', 'ValueType', 'any');   % a handle: the callback fills it
  keep_state = @(state, j) remember(seen, j, state.beta);
  text = evalc(['post = tvp_var(data, 1, base{:}, ''model'', ''sv'', ''sweeps'', 23, ''burnin'', 5, ' ...
                '''thin'', 4, ''seed'', 9, ''every'', 10, ''callback'', keep_state);']);
  if post.kept ~= 4 || ~isequal(size(post.beta), [6 post.d.T 4]) || ~isequal(size(post.logh), [2 post.d.T 4]) || ...
     ~isequal(size(post.W), [2 4]) || ~isequal(size(post.A), [2 2 4]) || seen.Count ~= 4
    error('outputs:storage', 'stored draws of the wrong size, or not every kept draw called back');
  end
  for j = 1:4
    if ~isequal(seen(j), post.beta(:, :, j))
      error('outputs:callback', 'the callback''s draw %d is not the stored one', j);
    end
  end
  if numel(strfind(text, 'to go')) ~= 3 || isempty(strfind(text, 'sweep     20 of 23'))
    error('outputs:progress', 'expected progress at sweeps 10, 20 and 23, got:\n%s', text);
  end
  if numel(strfind(text, 'end of the burn-in')) ~= 1 || ...
     isempty(regexp(text, 'sweep +5 of 23 +end of the burn-in', 'once'))
    error('outputs:burnin', 'expected one line at the end of the burn-in, sweep 5, got:\n%s', text);
  end
  if post.d.T ~= 45 - 1 - 12 || abs(post.dates(1) - dates(14)) > 1e-12 || ~isequal(post.names, {'u', 'v'})
    error('outputs:sample', 'the sample does not start after the training sample');
  end
  again = tvp_var(data, 1, base{:}, 'model', 'sv', 'sweeps', 23, 'burnin', 5, 'thin', 4, 'seed', 9, 'every', 0);
  other = tvp_var(data, 1, base{:}, 'model', 'sv', 'sweeps', 23, 'burnin', 5, 'thin', 4, 'seed', 10, 'every', 0);
  if ~bits_equal(again.beta, post.beta) || ~bits_equal(again.logh, post.logh) || ~bits_equal(again.A, post.A)
    error('outputs:reproducible', 'two runs with seed 9 differ');
  end
  if isequal(other.beta, post.beta)
    error('outputs:seed', 'seeds 9 and 10 gave the same chain');
  end
  only = tvp_var(data, 1, base{:}, 'model', 'homoskedastic', 'sweeps', 6, 'burnin', 2, 'every', 0, ...
                 'store', {'Sigma'});
  if ~isequal(fieldnames(only)(1), {'Sigma'}) || isfield(only, 'beta') || ~isequal(size(only.Sigma), [2 2 4])
    error('outputs:storeOnly', 'store {''Sigma''} kept other quantities');
  end
  % Drifting coefficient variances in both engines, and the compiled
  % engine's path by the filter.
  for run = {{'engine', 'compiled'}, {'engine', 'mcode'}, {'engine', 'compiled', 'path', 'filter'}}
    drift = tvp_var(data, 1, base{1:end - 2}, 'coefficient_sv', true, 'sweeps', 6, 'burnin', 2, 'every', 0, ...
                    run{1}{:});
    if ~isequal(size(drift.logv), [6 drift.d.T 4]) || ~isequal(size(drift.logv0), [6 4]) || ...
       ~isequal(size(drift.Wv), [6 4]) || isfield(drift, 'Q') || ~all(isfinite(drift.beta(:))) || ...
       ~strcmp(drift.engine, run{1}{2})
      error('outputs:coefficientSv', '%s: drifting coefficient variances: no log v stored, or non-finite draws', ...
            strjoin(run{1}, ' '));
    end
  end
  % Its forecast lets the coefficients' variances drift from the stored
  % logv(:, T) with Wv and prior.B; held, it does not.
  moving = tvp_forecast(drift, 2, 'paths', 2, 'seed', 3, 'realised', ones(2, 2));
  still = tvp_forecast(drift, 2, 'paths', 2, 'seed', 3, 'hold', true);
  if ~all(isfinite(moving.draws(:))) || ~all(isfinite(moving.log_score.joint)) || isequal(moving.draws, still.draws)
    error('outputs:coefficientSvForecast', 'the forecast of a coefficient_sv run is not finite, or does not drift');
  end
  dg = tvp_diagnostics(post, 'print', false);
  if ~isequal(sort(fieldnames(dg.ineff)), sort({'beta'; 'beta0'; 'Q'; 'A'; 'logh'; 'W'})) || ...
     ~isequal(size(dg.ineff.beta), [6 post.d.T]) || ~isnan(dg.ineff.A(1, 1)) || ~isequal(size(dg.ess.W), [2 1])
    error('outputs:diagnostics', 'the diagnostics do not cover the stored quantities');
  end
end

function check_chains()
  % C chains of the compiled engine follow each other along the draw index,
  % chain 1 the run of one chain with the same seed; the m-code engine's
  % chain c is its run seeded with seed + c - 1.
  [data, dates] = short_data();
  base = {'tau', 12, 'dates', dates, 'sweeps', 12, 'burnin', 3, 'thin', 3, 'seed', 8, 'every', 0};
  for engine = {'compiled', 'mcode'}
    three = tvp_var(data, 1, base{:}, 'engine', engine{1}, 'chains', 3);
    if three.kept ~= 9 || three.chains ~= 3 || ~isequal(size(three.beta), [6 three.d.T 9]) || ...
       ~isequal(size(three.W), [2 9])
      error('outputs:chains', '%s: three chains of 3 kept draws are not 9 draws', engine{1});
    end
    % (the compiled engine's chain 3 alone is tvpgibbs's first_chain, which
    % test_tvpgibbs checks)
    for c = tvp_ifelse(strcmp(engine{1}, 'mcode'), [1 3], 1)
      alone = tvp_var(data, 1, base{1:end - 4}, 'seed', 8 + c - 1, 'every', 0, 'engine', engine{1});
      if ~bits_equal(alone.beta, three.beta(:, :, 3 * (c - 1) + (1:3))) || ...
         ~bits_equal(alone.logh, three.logh(:, :, 3 * (c - 1) + (1:3)))
        error('outputs:chainBlock', '%s: chain %d is not its own run''s draws', engine{1}, c);
      end
    end
  end
  % The default engine: compiled (drifting coefficient variances too), but
  % the m-code one for a callback (which it calls during the run).
  defaults = {
    {},                                                       'compiled'
    {'callback', @(state, j) []},                             'mcode'
    {'coefficient_sv', true},                                 'compiled'
    {'coefficient_sv', true, 'callback', @(state, j) []},     'mcode'
  };
  for k = 1:rows(defaults)
    post = tvp_var(data, 1, base{:}, defaults{k, 1}{:});
    if ~strcmp(post.engine, defaults{k, 2})
      error('outputs:defaultEngine', 'case %d ran the %s engine, not the %s one', k, post.engine, defaults{k, 2});
    end
  end
end

function remember(map, key, value)
  map(key) = value;
end

function check_run_errors()
  [data, dates] = short_data();
  cases = {
    'tvp_var:badSweeps',        {'sweeps', 10, 'burnin', 10}
    'tvp_var:badSweeps',        {'thin', 0}
    'tvp_var:badSweeps',        {'sweeps', 2.5}
    'tvp_var:badStore',         {'model', 'homoskedastic', 'store', {'logh'}}
    'tvp_var:badOption',        {'sweep', 10}
    'tvp_var_settings:badModel', {'model', 'garch'}
    'tvp_mixture:badCount',     {'mixture', 5}
    'tvp_var:badEngine',        {'engine', 'fortran'}
    'tvp_var:badOption',        {'path', 'kalman'}
    'tvp_var:badOption',        {'engine', 'mcode', 'path', 'smoother'}
    'tvp_var:badChains',        {'chains', 0}
    'tvp_var:badChains',        {'chains', 1.5}
    'tvp_var_settings:badOffset', {'offset', -1}
  };
  for i = 1:size(cases, 1)
    expect_error(cases{i, 1}, @tvp_var, data, 1, 'tau', 12, 'every', 0, cases{i, 2}{:});
  end
end
