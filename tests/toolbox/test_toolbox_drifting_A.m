function test_toolbox_drifting_A()
  % Drifting contemporaneous relations A_t ('drifting_A' of tvp_var): the
  % compiled engine recovers a simulated drift; the option is refused where
  % the model has no A; impulse responses and forecasts use the A_t of
  % their period, the historical decomposition each period's A_t; with a
  % drifting Q too ('coefficient_sv') both engines run it, with the same
  % outputs. (test_toolbox_engines compares the engines with it on the
  % US data, their outputs and their use downstream.)
  check_recovers_a_drift();
  check_refusals();
  check_downstream_uses_the_periods_A();
  check_with_a_drifting_Q();
end

function check_with_a_drifting_Q()
  % Drifting A_t and a drifting Q together: the m-code engine, the
  % compiled one by the smoother and by the filter keep the same
  % quantities of the same sizes, finite, and tvp_irf reads them.
  ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  both = {'drifting_A', true, 'coefficient_sv', true, 'sweeps', 12, 'burnin', 4, 'seed', 3, 'every', 0};
  runs = {
    % engine       path
    'mcode',       'filter'
    'compiled',    'smoother'
    'compiled',    'filter'
  };
  posts = cell(1, rows_of(runs));
  for r = 1:rows_of(runs)
    posts{r} = tvp_var(data, 2, both{:}, 'engine', runs{r, 1}, 'path', runs{r, 2});
  end
  n = posts{1}.d.n; T = posts{1}.d.T; K = posts{1}.d.K; N = posts{1}.kept;
  shapes = {'A', [n n T N]; 'S', [5 N]; 'logv', [K T N]; 'logv0', [K N]; 'Wv', [K N]; 'beta', [K T N]};
  for r = 1:rows_of(runs)
    post = posts{r};
    if ~isequal(sort(fieldnames(post)), sort(fieldnames(posts{1}))) || isfield(post, 'Q')
      error('drifting:bothFields', '%s, %s: other fields than the m-code engine''s', runs{r, :});
    end
    for q = 1:rows_of(shapes)
      x = post.(shapes{q, 1});
      if ~isequal(size(x), shapes{q, 2}) || ~all(isfinite(x(:)))
        error('drifting:bothShape', '%s, %s: %s is not a finite array of size %s', runs{r, :}, shapes{q, 1}, ...
              mat2str(shapes{q, 2}));
      end
    end
    irf = tvp_irf(post, post.dates(T), 3);
    if ~all(isfinite(irf.median(:)))
      error('drifting:bothIrf', '%s, %s: the impulse responses are not finite', runs{r, :});
    end
  end
end

function check_downstream_uses_the_periods_A()
  % tvp_irf at a date is the impulse response of the model with one A
  % whose draws are that date's A_t, and tvp_forecast held (or with S = 0)
  % the forecast of the model with one A = A_T: the same bits.
  ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  post = tvp_var(data, 2, 'drifting_A', true, 'sweeps', 60, 'burnin', 20, 'seed', 3, 'every', 0, ...
                 'dates', ds.dates(2:end));
  n = post.d.n;
  T = post.d.T;
  N = post.kept;
  at = @(t) setfield(setfield(post, 'A', reshape(post.A(:, :, t, :), n, n, N)), 'settings', ...
                     setfield(post.settings, 'drifting_A', false));
  for t = [1 80 T]
    got = tvp_irf(post, post.dates(t), 6);
    want = tvp_irf(at(t), post.dates(t), 6);
    if ~isequal(got.draws, want.draws)
      error('drifting:irf', 'the impulse responses at period %d do not use that period''s A_t', t);
    end
  end
  % Drifting, A_t drifts from A_T with the draws' S (the same bits as the
  % model with one A = A_T when S is zero, other draws with the drawn S);
  % held, A stays at A_T.
  realised = data(end - 3:end, :);
  want = tvp_forecast(at(T), 4, 'paths', 3, 'hold', true, 'seed', 8, 'realised', realised);
  got = tvp_forecast(post, 4, 'paths', 3, 'hold', true, 'seed', 8, 'realised', realised);
  if ~isequal(got.draws, want.draws) || ~isequal(got.log_score, want.log_score)
    error('drifting:forecast', 'held, the forecast does not hold A at A_T');
  end
  want = tvp_forecast(at(T), 4, 'paths', 3, 'seed', 8, 'realised', realised);
  got = tvp_forecast(post, 4, 'paths', 3, 'seed', 8, 'realised', realised);
  still = post;
  still.S(:) = 0;
  zero = tvp_forecast(still, 4, 'paths', 3, 'seed', 8, 'realised', realised);
  if ~isequal(zero.draws, want.draws) || ~isequal(zero.log_score, want.log_score)
    error('drifting:forecastZero', 'with S = 0 the forecast is not that of one A = A_T');
  end
  if isequal(got.draws, want.draws) || ~isequal(got.draws(:, 1, :, :) != want.draws(:, 1, :, :), ...
                                                 logical(repmat([0; 1; 1], [1 1 N 3])))
    error('drifting:forecastDrift', 'A_t does not drift over the horizon (or moves y_1 of the first variable)');
  end
  % The historical decomposition's shocks of a period are those of the
  % model with one A = that period's A_t.
  hd = tvp_historical(post);
  for t = [1 T]
    one = tvp_historical(at(t));
    if ~isequal(hd.shocks(:, t, :), one.shocks(:, t, :))
      error('drifting:historical', 'the shocks of period %d are not identified with that period''s A_t', t);
    end
  end
  irf = tvp_irf(post, post.dates(1), 2);
  later = tvp_irf(post, post.dates(T), 2);
  if isequal(irf.draws(:, :, 1, 1, :), later.draws(:, :, 1, 1, :))
    error('drifting:irfSame', 'the impact responses of periods 1 and T are the same');
  end
end

function check_recovers_a_drift()
  % A VAR(1) of two series whose A_t(2,1) drifts from -0.6 to 0.6 over the
  % model's 200 periods (held at -0.6 in the presample and the training
  % sample), constant coefficients and volatilities. The true A_t(2,1) must
  % lie inside the pointwise 90% posterior band in at least 80% of the
  % periods; the model with one A, fitted to the same data, covers the
  % drift in far fewer (its band is that of one number).
  rng(11);
  n = 2; p = 1; tau = 40; T = 200;
  rows = p + tau + T;
  a = -0.6 * ones(1, rows);
  a(p + tau + (1:T)) = linspace(-0.6, 0.6, T);
  sd = [1; 0.5];
  y = zeros(rows, n);
  for t = 2:rows
    A = [1 0; a(t) 1];
    y(t, :) = (0.5 * y(t - 1, :)' + A \ (sd .* randn(n, 1)))';
  end
  runs = {
    % drifting_A   at least / at most this share of periods covered
    true,          0.8,  1
    false,         0,    0.6
  };
  for r = 1:rows_of(runs)
    [drifting, least, most] = runs{r, :};
    post = tvp_var(y, p, 'tau', tau, 'drifting_A', drifting, 'sweeps', 4000, 'burnin', 1000, ...
                   'seed', 7, 'every', 0, 'store', {'A'});
    N = post.kept;
    if drifting
      draws = reshape(post.A(2, 1, :, :), T, N);
    else
      draws = repmat(reshape(post.A(2, 1, :), 1, N), T, 1);
    end
    band = tvp_quantiles(draws, [0.05 0.95], 2);
    truth = a(p + tau + (1:T))';
    covered = mean(band(:, 1) <= truth & truth <= band(:, 2));
    printf('drifting_A = %d: the true A_t(2,1) inside the 90%% band in %.1f%% of the periods\n', ...
           drifting, 100 * covered);
    if ~(covered >= least && covered <= most)
      error('drifting:coverage', 'drifting_A = %d: the band covers the true A_t in %.1f%% of the periods', ...
            drifting, 100 * covered);
    end
  end
end

function check_refusals()
  data = cumsum(0.1 * sin((1:60)' * [1 2 3]), 1);
  cases = {
    % identifier                     call
    'tvp_var_settings:badDriftingA', @() tvp_var_settings('model', 'homoskedastic', 'drifting_A', true)
    'tvp_var_settings:badDriftingA', @() tvp_var_settings('drifting_A', 'yes')
    'tvp_var_settings:badDriftingA', @() tvp_var(data, 1, 'tau', 20, 'model', 'homoskedastic', 'drifting_A', true)
  };
  for k = 1:rows_of(cases)
    expect_error(cases{k, 1}, cases{k, 2});
  end
end

function r = rows_of(c)
  r = size(c, 1);
end
