function test_toolbox_data()
  % From a data file to Y, Z and the training-sample prior: the shipped
  % file reads as the quarters it claims, Z_t'*beta_t is the VAR written
  % with its intercepts and lag matrices, and the prior matches an OLS fit
  % computed here equation by equation.
  check_shipped_file();
  check_csv_errors();
  check_csv_headers();
  check_layout();
  check_data_errors();
  check_training_prior();
end

function check_shipped_file()
  file = fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv');
  ds = tvp_read_csv(file);
  if ~isequal(ds.names, {'year', 'quarter', 'infl', 'unemp', 'tbilrate'}) || size(ds.values, 1) ~= 203
    error('data:shippedShape', 'the shipped file has columns %s and %d rows', strjoin(ds.names, ','), ...
          size(ds.values, 1));
  end
  if ~strcmp(ds.labels{1}, '1959Q1') || ~strcmp(ds.labels{end}, '2009Q3') || ...
     any(abs(diff(ds.dates) - 0.25) > 1e-12) || ~all(isfinite(ds.values(:)))
    error('data:shippedDates', 'the shipped file does not run quarter by quarter from 1959Q1 to 2009Q3');
  end
  % Spot values (the 1959Q2 and 2009Q3 rows of the source) and the quarter
  % of the rate's highest value, the Volcker years.
  if ~isequal([ds.infl(2) ds.unemp(2) ds.tbilrate(2)], [2.34 5.1 3.08]) || ...
     ~isequal([ds.infl(end) ds.unemp(end) ds.tbilrate(end)], [3.56 9.6 0.12])
    error('data:shippedValues', 'the shipped file''s values are not the source''s');
  end
  [~, top] = max(ds.tbilrate);
  if ~strcmp(ds.labels{top}, '1981Q2')
    error('data:shippedPeak', 'the T-bill rate peaks at %s', ds.labels{top});
  end
end

function check_csv_errors()
  % file text, expected identifier ('' when it must read, with NaN at (2, 2)),
  % a text the message must hold besides the file's name
  cases = {
    sprintf('"a","b"\n1,2\n3,NA\n'),   '',                       ''
    sprintf('a,b\n1,2\n3\n'),          'tvp_read_csv:badRow',    'line 3'
    sprintf('a,b\n\n1,2\n3\n'),        'tvp_read_csv:badRow',    'line 4'
    sprintf('1,2\n3\n'),                'tvp_read_csv:badRow',    'line 2'
    sprintf('a,b\n1,2\n3,x4\n'),       'tvp_read_csv:notNumber', '"x4"'
    sprintf('1,2\n3,x4\n'),             'tvp_read_csv:notNumber', 'line 2'
    '',                                 'tvp_read_csv:empty',     ''
    sprintf('\n  \n'),                  'tvp_read_csv:empty',     ''
  };
  for i = 1:size(cases, 1)
    file = [tempname() '.csv'];
    fid = fopen(file, 'w');
    fprintf(fid, '%s', cases{i, 1});
    fclose(fid);
    cleanup = onCleanup(@() delete(file));
    if isempty(cases{i, 2})
      ds = tvp_read_csv(file);
      if ~isequal(ds.names, {'a', 'b'}) || ~isequal(ds.values(1, :), [1 2]) || ~isnan(ds.values(2, 2)) || ...
         ~isequal(ds.dates, [1; 2])
        error('data:csvRead', 'case %d read wrongly', i);
      end
    else
      expect_error(cases{i, 2}, @tvp_read_csv, file);
      try
        tvp_read_csv(file);
      catch err
        if isempty(strfind(err.message, file)) || ...
           (~isempty(cases{i, 3}) && isempty(strfind(err.message, cases{i, 3}))) || ...
           numel(err.message) >= 300
          error('data:csvMessage', 'case %d: the message does not name %s and hold ''%s'': %s', ...
                i, file, cases{i, 3}, err.message);
        end
      end
    end
    clear cleanup;
  end
end

function check_csv_headers()
  % A first line of numbers (or missing values) is data, the columns then
  % named y1, y2, ... (what csvwrite writes); any other first line is the
  % header. Names that would share a field of ds (1 and x1 both give x1)
  % are made unique, with a warning, so that no column is lost.
  % file text, names, values, warning expected
  cases = {
    sprintf('0,0,0\n1,2,3\n'),          {'y1', 'y2', 'y3'},        [0 0 0; 1 2 3],  ''
    sprintf('1,NA\n,3\n'),              {'y1', 'y2'},              [1 NaN; NaN 3],  ''
    sprintf('-1.5e3,+2,.5\n'),           {'y1', 'y2', 'y3'},        [-1500 2 0.5],   ''
    sprintf('a,1\n2,3\n'),              {'a', '1'},                [2 3],           ''
    sprintf('x,x,y,x\n1,2,3,4\n'),      {'x', 'x_1', 'y', 'x_2'},  [1 2 3 4],       'tvp_read_csv:duplicateNames'
    sprintf('1,x1\n1,2\n'),             {'1', 'x1_1'},             [1 2],           'tvp_read_csv:duplicateNames'
    sprintf('values,b\n1,2\n'),         {'values_1', 'b'},         [1 2],           'tvp_read_csv:duplicateNames'
  };
  for i = 1:size(cases, 1)
    [text, names, values, warned] = cases{i, :};
    file = [tempname() '.csv'];
    fid = fopen(file, 'w');
    fprintf(fid, '%s', text);
    fclose(fid);
    cleanup = onCleanup(@() delete(file));
    lastwarn('');
    ds = tvp_read_csv(file);
    [message, id] = lastwarn();
    if ~isequal(ds.names, names) || ~isequaln(ds.values, values) || ~strcmp(id, warned) || ...
       ~isequal(size(ds.dates), [size(values, 1) 1])
      error('data:csvHeader', 'case %d: names %s, values %s, warning "%s"', i, strjoin(ds.names, ','), ...
            mat2str(ds.values), id);
    end
    if ~isempty(warned) && isempty(strfind(message, file))
      error('data:csvWarning', 'case %d: the warning does not name the file: %s', i, message);
    end
    for k = 1:numel(names)
      field = matlab.lang.makeValidName(names{k});
      if ~isfield(ds, field) || ~isequaln(ds.(field), values(:, k))
        error('data:csvField', 'case %d: column %d is not the field %s', i, k, field);
      end
    end
    clear cleanup;
  end
  missing = [tempname() '.csv'];
  expect_error('tvp_read_csv:noFile', @tvp_read_csv, missing);
  expect_error('tvp_read_csv:badFile', @tvp_read_csv, {'a.csv'});
end

function check_layout()
  % For each (n, p), random data and a random beta: Z_t'*beta is
  % c + sum_l A_l*y_(t-l) with c and A_l from tvp_var_coefficients, the
  % lags read off the data rows themselves; the names follow the same
  % positions; one position written out per case pins the layout itself.
  % n, p, first, equation, variable, lag, its position in beta
  cases = {
    2, 1, 2, 1, 2, 1, 3
    2, 2, 5, 2, 1, 2, 9
    3, 2, 3, 3, 3, 1, 18
    1, 0, 1, 1, 0, 0, 1
  };
  rng(3);
  for i = 1:size(cases, 1)
    [n, p, f, eq, v, lag, pos] = cases{i, :};
    data = randn(12, n);
    d = tvp_var_data(data, p, 'first', f, 'dates', 2000 + (1:12)' / 4);
    K = n * (n * p + 1);
    if d.K ~= K || d.T ~= 12 - f + 1 || ~isequal(size(d.Z), [K n d.T]) || ~isequal(d.rows, f:12) || ...
       d.dates(1) ~= 2000 + f / 4
      error('data:sizes', 'case %d: sizes or rows wrong', i);
    end
    beta = randn(K, 1);
    [c, A] = tvp_var_coefficients(beta, n, p);
    for t = 1:d.T
      r = f + t - 1;
      want = c;
      for l = 1:p
        want = want + A(:, :, l) * data(r - l, :)';
      end
      if max(abs(d.Z(:, :, t)' * beta - want)) > 1e-12 || ~isequal(d.Y(:, t), data(r, :)')
        error('data:layout', 'case %d, period %d: Z''*beta is not the VAR', i, t);
      end
    end
    [ci, Ai] = tvp_var_coefficients((1:K)', n, p);
    names = tvp_coefficient_names(n, p);
    if v == 0
      got = ci(eq);
      label = sprintf('y%d: intercept', eq);
    else
      got = Ai(eq, v, lag);
      label = sprintf('y%d: y%d(t-%d)', eq, v, lag);
    end
    if got ~= pos || ~strcmp(names{pos}, label)
      error('data:position', 'case %d: %s is at %d (%s), not %d', i, label, got, names{pos}, pos);
    end
  end
end

function check_data_errors()
  ok = randn(10, 2);
  bad = ok;
  bad(4, 1) = NaN;
  cases = {
    'tvp_var_data:badLag',   {ok, -1}
    'tvp_var_data:badLag',   {ok, 1.5}
    'tvp_var_data:badData',  {'abc', 1}
    'tvp_var_data:badData',  {bad, 1}
    'tvp_var_data:badRange', {ok, 2, 'first', 2}
    'tvp_var_data:badRange', {ok, 2, 'last', 11}
    'tvp_var_data:badRange', {ok, 10}
    'tvp_var_data:badDates', {ok, 1, 'dates', 1:9}
    'tvp_var_data:badNames', {ok, 1, 'names', {'a'}}
    'tvp_var_data:badOption', {ok, 1, 'start', 3}
  };
  for i = 1:size(cases, 1)
    expect_error(cases{i, 1}, @tvp_var_data, cases{i, 2}{:});
  end
  % A missing value before the presample is no obstacle.
  d = tvp_var_data(bad, 1, 'first', 6);
  if d.T ~= 5
    error('data:presample', 'a NaN before the presample changed the sample');
  end
end

function check_training_prior()
  % The prior from an OLS fit computed here one equation at a time: b0,
  % P0 = k_P*Var, S_Q = k_Q^2*tau*Var with Var's block (i, j) equal to
  % Sigma_ij*inv(X'X); A0 turns the OLS residuals into uncorrelated ones
  % (A0*E'*E*A0' diagonal, the property of the equation-wise regressions);
  % its diagonal gives the log-volatility means.
  rng(4);
  n = 3; p = 2; tau = 30; k = n * p + 1;
  data = cumsum(randn(60, n)) * 0.5;
  prior = tvp_training_prior(data, p, 'tau', tau, 'k_P', 3, 'k_Q', 0.02, 'k_A', 2);
  X = [ones(tau, 1) data(p:p + tau - 1, :) data(p - 1:p + tau - 2, :)];
  Yt = data(p + 1:p + tau, :);
  b = zeros(k, n);
  E = zeros(tau, n);
  for i = 1:n
    b(:, i) = X \ Yt(:, i);
    E(:, i) = Yt(:, i) - X * b(:, i);
  end
  S = E' * E / (tau - k);
  XtXi = inv(X' * X);
  Var = zeros(n * k);
  for i = 1:n
    for j = 1:n
      Var((i - 1) * k + (1:k), (j - 1) * k + (1:k)) = S(i, j) * XtXi;
    end
  end
  close = @(a, b) max(abs(a(:) - b(:))) <= 1e-8 * max(1, max(abs(b(:))));
  if ~close(prior.b0, b(:)) || ~close(prior.P0, 3 * Var) || ~close(prior.S_Q, 0.02^2 * tau * Var)
    error('prior:ols', 'b0, P0 or S_Q are not the OLS fit''s');
  end
  if prior.nu_Q ~= tau + 1 || prior.nu_S ~= n + 2 || ~close(prior.S_S, S) || prior.first ~= p + tau + 1
    error('prior:constants', 'degrees of freedom, S_S or the first period are off');
  end
  D = prior.A0 * (E' * E) * prior.A0';
  if ~isequal(prior.A0, tril(prior.A0)) || any(diag(prior.A0) ~= 1) || ...
     max(max(abs(D - diag(diag(D))))) > 1e-8 * max(diag(D))
    error('prior:A0', 'A0 does not make the OLS residuals uncorrelated');
  end
  s2 = diag(D) ./ (tau - k - (0:n - 1)');
  if ~close(prior.logh_mean, log(s2)) || ~isequal(prior.logh_var, 4 * ones(n, 1))
    error('prior:logh', 'the log-volatility prior is off');
  end
  % a_i's prior variance: k_A times the regression's OLS covariance.
  R = -E(:, 1:2);
  if ~close(prior.Va0{3}, 2 * s2(3) * inv(R' * R))
    error('prior:Va0', 'the prior variance of A''s third row is off');
  end
  % B and the v prior: S_Q/nu_Q = inv(B)*diag(exp(logv_mean))*inv(B)'.
  Qt = prior.B \ diag(exp(prior.logv_mean)) / prior.B';
  if ~close(Qt, prior.S_Q / prior.nu_Q)
    error('prior:B', 'B and logv_mean do not rebuild S_Q/nu_Q');
  end
  cases = {
    'tvp_training_prior:tooShort', {data, p, 'tau', k}
    'tvp_training_prior:tooShort', {data(1:30, :), p, 'tau', 29}
    'tvp_training_prior:badPrior', {data, p, 'tau', 30, 'nu_Q', 20}
    'tvp_training_prior:badOption', {data, p, 'kQ', 1}
  };
  for i = 1:size(cases, 1)
    expect_error(cases{i, 1}, @tvp_training_prior, cases{i, 2}{:});
  end
end
