function d = tvp_var_data(data, p, varargin)
%TVP_VAR_DATA  Observations Y and regressors Z of a VAR(p) from a data matrix.
%   d = tvp_var_data(data, p)
%   d = tvp_var_data(data, p, 'first', f, 'last', l, 'dates', dates, 'names', names)
%
%   data is a T0 x n matrix, one row per period, one column per variable.
%   The periods of the model are the rows f..l (default f = p + 1, the
%   first row with p rows before it, and l = T0); the p rows before row f
%   are the presample, which supplies the lags of the first periods only.
%   Row f is period 1, so the model has T = l - f + 1 periods.
%
%   The coefficient layout, used by every function of this folder:
%     x_t  = (1, y_(t-1)', y_(t-2)', ..., y_(t-p)')'        k = n*p + 1
%     Z_t  = kron(eye(n), x_t)                               K x n, K = n*k
%     beta_t = vec(Bt), Bt the k x n matrix whose column i holds equation
%              i's coefficients on x_t
%   so that y_t = Z_t'*beta_t + e_t = Bt'*x_t + e_t: beta_t lists equation
%   1's k coefficients first, each equation its intercept first, then the
%   coefficients of y_1..y_n at lag 1, then at lag 2, and so on.
%   TVP_VAR_COEFFICIENTS turns beta_t back into the intercepts and lag
%   matrices; TVP_COEFFICIENT_NAMES names each element.
%
%   Output struct:
%     Y      n x T       observations; column t is y_t (row f + t - 1 of data)
%     X      T x k       regressors; row t is x_t'
%     Z      K x n x T   regressor matrices, as VEXLO and TRAMID take them
%     n, p, k, K, T      sizes
%     rows   1 x T       the rows of data that are periods 1..T
%     dates  T x 1       the dates of the periods (when 'dates' is given:
%                        one per row of data; else the row numbers)
%     names  1 x n       the variables' names (default y1, y2, ...)
%
%   Errors: tvp_var_data:badData (not a real finite matrix in the rows
%   used, or fewer columns than one), tvp_var_data:badLag (p not an integer
%   of at least 0), tvp_var_data:badRange (f before row p + 1, l past the
%   data, or no period), tvp_var_data:badDates, tvp_var_data:badNames.
%
%   See also TVP_VAR_COEFFICIENTS, TVP_TRAINING_PRIOR, TVP_VAR.

  if ~isnumeric(data) || ~isreal(data) || ndims(data) ~= 2 || isempty(data)
    error('tvp_var_data:badData', 'data must be a real T0 x n matrix');
  end
  if ~isscalar(p) || ~isnumeric(p) || ~isreal(p) || p < 0 || p ~= round(p) || ~isfinite(p)
    error('tvp_var_data:badLag', 'the lag order p must be an integer of at least 0');
  end
  data = double(data);
  p = double(p);
  [T0, n] = size(data);
  opt = tvp_options(struct('first', p + 1, 'last', T0, 'dates', [], 'names', {{}}), ...
                    varargin, 'tvp_var_data');
  f = opt.first;
  l = opt.last;
  if ~isscalar(f) || ~isscalar(l) || f ~= round(f) || l ~= round(l) || f < p + 1 || l > T0 || l < f
    error('tvp_var_data:badRange', ...
          ['the periods must be rows f..l of the data with p = %d rows before f and ' ...
           'l at most %d; got f = %g, l = %g'], p, T0, f, l);
  end
  used = data(f - p:l, :);
  if ~all(isfinite(used(:)))
    [r, c] = find(~isfinite(used), 1);
    error('tvp_var_data:badData', 'data(%d, %d) is not a finite number', r + f - p - 1, c);
  end
  T = l - f + 1;
  k = n * p + 1;
  K = n * k;

  d.Y = data(f:l, :)';
  d.X = ones(T, k);
  for lag = 1:p
    d.X(:, 1 + (lag - 1) * n + (1:n)) = data((f:l) - lag, :);
  end
  d.Z = zeros(K, n, T);
  for t = 1:T
    d.Z(:, :, t) = kron(eye(n), d.X(t, :)');
  end
  d.n = n;
  d.p = p;
  d.k = k;
  d.K = K;
  d.T = T;
  d.rows = f:l;
  if isempty(opt.dates)
    d.dates = d.rows';
  else
    if numel(opt.dates) ~= T0
      error('tvp_var_data:badDates', 'dates must have one element per row of data (%d), not %d', ...
            T0, numel(opt.dates));
    end
    d.dates = opt.dates(:);
    d.dates = d.dates(d.rows);
  end
  if isempty(opt.names)
    d.names = arrayfun(@(i) sprintf('y%d', i), 1:n, 'UniformOutput', false);
  else
    if ~iscellstr(opt.names) || numel(opt.names) ~= n
      error('tvp_var_data:badNames', 'names must be a cell of %d strings', n);
    end
    d.names = reshape(opt.names, 1, n);
  end
end
