function test_toolbox_decompositions()
  % tvp_fevd and tvp_historical on posts of TVP_VAR's layout whose
  % coefficients and volatilities drift: every draw's variance shares sum
  % to one at every horizon and date; with constant parameters the shares
  % equal the analytic ones of the VAR (the companion form, the variance
  % from Sigma rather than from the factor); the historical contributions
  % plus the deterministic part give back the data for every draw, and on
  % data simulated from a draw's VAR the identified shocks are the ones
  % that made them and each contribution is the response to that shock
  % alone. Then the refusals and the plots.
  check_shares_sum_to_one();
  check_constant_fevd();
  check_sum_back();
  check_simulated_shocks();
  check_refusals();
  check_plots();
end

function check_shares_sum_to_one()
  % model, n, p, draws
  cases = {
    'sv',            3, 2, 5
    'homoskedastic', 2, 1, 4
    'sv',            2, 0, 3
  };
  for r = 1:rows(cases)
    [model, n, p, N] = cases{r, :};
    post = fake_post(model, n, p, N, true, 10 + r);
    at = post.dates([1, 7, end]);
    fv = tvp_fevd(post, at, 6);
    total = sum(fv.draws, 2);
    if ~isequal(size(fv.draws), [n n 6 3 N]) || any(abs(total(:) - 1) > 1e-13) || any(fv.draws(:) < 0)
      error('decomp:sumToOne', 'row %d: the shares of a draw do not sum to one (worst %g)', r, ...
            max(abs(total(:) - 1)));
    end
    if any(abs(reshape(sum(fv.mean, 2), [], 1) - 1) > 1e-13)
      error('decomp:meanSum', 'row %d: the mean shares do not sum to one', r);
    end
    % Recursive: variable 1 moves with its own shock alone on impact.
    if any(abs(reshape(fv.draws(1, 1, 1, :, :), [], 1) - 1) > 1e-13)
      error('decomp:impact', 'row %d: the first variable''s one-step error is not all its own shock', r);
    end
  end
end

function check_constant_fevd()
  % model, n, p, horizon
  cases = {
    'homoskedastic', 3, 2, 8
    'sv',            2, 3, 10
  };
  for r = 1:rows(cases)
    [model, n, p, H] = cases{r, :};
    post = fake_post(model, n, p, 2, false, 20 + r);
    fv = tvp_fevd(post, post.dates(end), H);
    for j = 1:2
      [F, J, Sigma, P] = companion(post, j, post.d.T);
      mse = zeros(n);
      part = zeros(n);
      Fr = eye(size(F));
      for s = 1:H
        Theta = J' * Fr * J * P;
        part = part + Theta .^ 2;
        mse = mse + J' * Fr * J * Sigma * J' * Fr' * J;
        want = bsxfun(@rdivide, part, diag(mse));
        got = fv.draws(:, :, s, 1, j);
        if any(abs(got(:) - want(:)) > 1e-11)
          error('decomp:analytic', 'row %d, draw %d, horizon %d: the shares are %s, not %s', r, j, s, ...
                mat2str(got, 6), mat2str(want, 6));
        end
        Fr = F * Fr;
      end
    end
  end
end

function check_sum_back()
  cases = {
    'sv',            3, 2, 4
    'homoskedastic', 2, 3, 3
    'sv',            2, 0, 2
  };
  for r = 1:rows(cases)
    [model, n, p, N] = cases{r, :};
    post = fake_post(model, n, p, N, true, 30 + r);
    hd = tvp_historical(post);
    T = post.d.T;
    if ~isequal(size(hd.contributions), [n n T N]) || ~isequal(size(hd.deterministic), [n T N])
      error('decomp:hdShape', 'row %d: contributions of size %s', r, mat2str(size(hd.contributions)));
    end
    whole = reshape(sum(hd.contributions, 2), n, T, N) + hd.deterministic;
    gap = abs(bsxfun(@minus, whole, post.d.Y));
    scale = max(1, abs(post.d.Y(:)));
    if any(gap(:) > 1e-10 * max(scale))
      error('decomp:sumBack', 'row %d: contributions plus the deterministic part miss the data by %g', ...
            r, max(gap(:)));
    end
  end
end

function check_simulated_shocks()
  % Data made by one draw's drifting VAR from shocks w; the decomposition
  % of that draw must find w, and shock k's contribution must be the path
  % that shock k alone makes from a zero start.
  for model = {'sv', 'homoskedastic'}
    n = 2; p = 2;
    post = fake_post(model{1}, n, p, 1, true, 40);
    T = post.d.T;
    randn('seed', 41);
    w = randn(n, T);
    presample = reshape(post.d.X(1, 2:end), n, p);       % column l is y_(1-l)
    [Y, alone] = simulate(post, w, presample);
    post.d.Y = Y;
    X = ones(T, post.d.k);
    lags = presample;
    for t = 1:T
      X(t, 2:end) = lags(:)';
      lags = [Y(:, t), lags(:, 1:end - 1)];
    end
    post.d.X = X;
    hd = tvp_historical(post);
    if any(abs(hd.shocks(:) - w(:)) > 1e-10)
      error('decomp:shocks', '%s: the identified shocks are not those of the simulation', model{1});
    end
    for k = 1:n
      got = reshape(hd.contributions(:, k, :, 1), n, T);
      if any(abs(got(:) - alone{k}(:)) > 1e-10 * max(1, max(abs(alone{k}(:)))))
        error('decomp:alone', '%s: shock %d''s contribution is not its path alone', model{1}, k);
      end
    end
  end
end

function [Y, alone] = simulate(post, w, presample)
  % y_t = c_t + sum_l A_l,t*y_(t-l) + P_t*w_t, and for each shock k the
  % path of the same VAR without intercepts from zero, driven by P_t(:, k)*w_kt.
  d = post.d;
  n = d.n; p = d.p; T = d.T;
  Y = zeros(n, T);
  alone = repmat({zeros(n, T)}, 1, n);
  for t = 1:T
    [c, A] = tvp_var_coefficients(post.beta(:, t, 1), n, p);
    P = impact(post, 1, t);
    y = c + P * w(:, t);
    for l = 1:p
      if t - l >= 1
        y = y + A(:, :, l) * Y(:, t - l);
      else
        y = y + A(:, :, l) * presample(:, l - t + 1);
      end
    end
    Y(:, t) = y;
    for k = 1:n
      z = P(:, k) * w(k, t);
      for l = 1:min(p, t - 1)
        z = z + A(:, :, l) * alone{k}(:, t - l);
      end
      alone{k}(:, t) = z;
    end
  end
end

function P = impact(post, j, t)
  if strcmp(post.settings.model, 'sv')
    P = post.A(:, :, j) \ diag(exp(post.logh(:, t, j) / 2));
  else
    P = chol(post.Sigma(:, :, j), 'lower');
  end
end

function [F, J, Sigma, P] = companion(post, j, t)
  d = post.d;
  n = d.n; p = d.p;
  [~, A] = tvp_var_coefficients(post.beta(:, t, j), n, p);
  F = zeros(n * p);
  for l = 1:p
    F(1:n, (l - 1) * n + (1:n)) = A(:, :, l);
  end
  F(n + 1:end, 1:end - n) = eye(n * (p - 1));
  J = [eye(n); zeros(n * (p - 1), n)];
  P = impact(post, j, t);
  if strcmp(post.settings.model, 'sv')
    Ai = post.A(:, :, j) \ eye(n);
    Sigma = Ai * diag(exp(post.logh(:, t, j))) * Ai';
  else
    Sigma = post.Sigma(:, :, j);
  end
end

function check_refusals()
  post = fake_post('sv', 2, 1, 2, true, 50);
  % identifier, function, arguments
  cases = {
    'tvp_fevd:badHorizon',       @tvp_fevd,       {post, post.dates(3), 0}
    'tvp_fevd:badHorizon',       @tvp_fevd,       {post, post.dates(3), 2.5}
    'tvp_fevd:badOption',        @tvp_fevd,       {post, post.dates(3), 4, 'colour', 1}
    'tvp_irf:badDate',           @tvp_fevd,       {post, 1e6, 4}
    'tvp_irf:notStored',         @tvp_fevd,       {rmfield(post, 'A'), post.dates(3), 4}
    'tvp_historical:notStored',  @tvp_historical, {rmfield(post, 'logh')}
    'tvp_historical:badOption',  @tvp_historical, {post, 'colour', 1}
  };
  for i = 1:rows(cases)
    [id, fn, args] = cases{i, :};
    expect_error(id, fn, args{:});
  end
end

function check_plots()
  post = fake_post('sv', 2, 1, 6, true, 60);
  png = [tempname() '.png'];
  cleanup = onCleanup(@() delete_if(png));
  plots = {
    @() tvp_plot_fevd(png, tvp_fevd(post, post.dates([2 9]), 8))
    @() tvp_plot_historical(png, tvp_historical(post))
  };
  for i = 1:numel(plots)
    plots{i}();
    info = dir(png);
    f = fopen(png, 'r');
    magic = fread(f, 4, 'uint8')';
    fclose(f);
    if isempty(info) || info.bytes < 1000 || ~isequal(magic, [137 80 78 71])
      error('decomp:plot', 'plot %d wrote no PNG', i);
    end
    delete(png);
  end
  expect_error('tvp_plot_fevd:badFevd', @tvp_plot_fevd, png, struct('mean', 1));
  expect_error('tvp_plot_historical:badHistorical', @tvp_plot_historical, png, struct('mean', 1));
end

function delete_if(file)
  if exist(file, 'file')
    delete(file);
  end
end

function post = fake_post(model, n, p, N, drifting, seed)
  % A post of TVP_VAR's layout with N draws of a stationary VAR(p), its
  % coefficients (and log-volatilities) drifting over the T periods, or
  % constant.
  rand('seed', seed); randn('seed', seed);
  data = cumsum(0.3 * randn(24, n)) + randn(24, n);
  d = tvp_var_data(data, p);
  K = d.K; T = d.T;
  post.d = d;
  post.settings = struct('model', model, 'coefficient_sv', false);
  post.names = d.names;
  post.dates = d.dates;
  post.beta = zeros(K, T, N);
  for j = 1:N
    B = zeros(d.k, n);
    B(1, :) = 0.5 * randn(1, n);
    for l = 1:p
      B(1 + (l - 1) * n + (1:n), :) = (0.4 / l * eye(n) + 0.1 * randn(n))';
    end
    steps = 0.02 * drifting * cumsum(randn(K, T), 2);
    post.beta(:, :, j) = bsxfun(@plus, B(:), steps);
  end
  if strcmp(model, 'sv')
    post.A = zeros(n, n, N);
    post.logh = zeros(n, T, N);
    for j = 1:N
      post.A(:, :, j) = eye(n) + tril(0.5 * randn(n), -1);
      post.logh(:, :, j) = bsxfun(@plus, 0.5 * randn(n, 1), 0.2 * drifting * cumsum(randn(n, T), 2));
    end
  else
    post.Sigma = zeros(n, n, N);
    for j = 1:N
      L = eye(n) + tril(0.4 * randn(n), -1);
      post.Sigma(:, :, j) = L * L';
    end
  end
end
