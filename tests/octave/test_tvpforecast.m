function test_tvpforecast()
  % tvpforecast through the host: what it says of its outputs (the first
  % step's mean from the lags, the layout of the slices, a held model's
  % constant log-volatilities, the same bits for a seed) and the
  % identifiers of the calls it refuses.
  check_outputs();
  check_refused_calls();
end

function args = valid_call()
  % n = 2, p = 1 (K = 6), N = 2 draws, h = 3, M = 2 paths, stochastic
  % volatility, drifting.
  n = 2; p = 1; K = 6; N = 2;
  B = [0.1 0.2; 0.5 0.1; 0 0.4];
  beta = [B(:), 2 * B(:)];
  Q = repmat(1e-3 * eye(K), [1, 1, N]);
  A = repmat([1 0; 0.3 1], [1, 1, N]);
  args = {beta, Q, A, [0.1 0.2; -0.1 0], 0.01 * ones(n, N), [0.5; -0.2], n, p, N, 3, 2, 1, 0, 7};
end

function check_outputs()
  args = valid_call();
  [Y, m, lh] = tvpforecast(args{:});
  assert(isequal(size(Y), [2 3 4]) && isequal(size(m), size(Y)) && isequal(size(lh), size(Y)), 'sizes');
  % Held: the first step's mean is B'*x_(T+1), the same for every path of
  % a draw; the log-volatilities stay at log h_T.
  held = args;
  held{13} = 1;
  [Y, m, lh] = tvpforecast(held{:});
  x = [1; 0.5; -0.2];
  for j = 1:2
    B = reshape(args{1}(:, j), 3, 2);
    for path = 1:2
      slice = j + 2 * (path - 1);                % slice j + N*(m-1)
      assert(max(abs(m(:, 1, slice) - B' * x)) < 1e-15, 'the first mean of draw %d', j);
      assert(isequal(lh(:, :, slice), repmat(args{4}(:, j), 1, 3)), 'held logh of draw %d', j);
    end
  end
  assert(bits_equal(tvpforecast(args{:}), tvpforecast(args{:})), 'the same seed, other bits');
  other = args;
  other{14} = 8;
  assert(!isequal(tvpforecast(args{:}), tvpforecast(other{:})), 'another seed, the same draws');
  % Homoskedastic: logh is zeros; logh and W may be empty.
  homo = changed(args, 3, repmat(eye(2), [1, 1, 2]), 4, [], 5, [], 12, 0);
  [~, ~, lh] = tvpforecast(homo{:});
  assert(isequal(lh, zeros(2, 3, 4)), 'homoskedastic logh');
end

function check_refused_calls()
  v = valid_call();
  cases = {
    % label                        identifier                       arguments
    'twelve inputs',               'tvpforecast:inputCount',        v(1:12)
    'four outputs',                'tvpforecast:outputCount',       {}
    'n = 0',                       'tvpforecast:badDimension',      changed(v, 7, 0)
    'h = 1.5',                     'tvpforecast:badDimension',      changed(v, 10, 1.5)
    'M = 0',                       'tvpforecast:badDimension',      changed(v, 11, 0)
    'model 2',                     'tvpforecast:badOption',         changed(v, 12, 2)
    'hold 2',                      'tvpforecast:badOption',         changed(v, 13, 2)
    'beta single',                 'tvpforecast:notRealDouble',     changed(v, 1, single(v{1}))
    'beta one draw',               'tvpforecast:tooFewElements',    changed(v, 1, v{1}(:, 1))
    'lags short',                  'tvpforecast:tooFewElements',    changed(v, 6, 0.5)
    'seed -1',                     'tvpforecast:badSeed',           changed(v, 14, -1)
    'W negative',                  'tvpforecast:negativeVariance',  changed(v, 5, [0.01 0.01; -1 0.01])
    'Q NaN',                       'tvpforecast:notFactorisable',   changed(v, 2, NaN(6, 6, 2))
    'Sigma NaN',                   'tvpforecast:notFactorisable',   changed(v, 3, repmat([NaN 0; 0 1], [1 1 2]), 12, 0)
    'A singular',                  'tvpforecast:singularMatrix',    changed(v, 3, zeros(2, 2, 2))
    'n beyond K',                  'tvpforecast:sizeOverflow',      changed(v, 7, 50000)
  };
  for r = 1:rows(cases)
    [label, id, args] = cases{r, :};
    try
      if strcmp(label, 'four outputs')
        [a, b, c, d] = tvpforecast(v{:});
      else
        tvpforecast(args{:});
      end
      error('test:noError', '%s: no error', label);
    catch err
      assert(strcmp(err.identifier, id), '%s: expected %s, got %s (%s)', label, id, err.identifier, err.message);
    end
  end
end

function args = changed(args, varargin)
  % args with args{i} = v for every pair i, v.
  for k = 1:2:numel(varargin)
    args{varargin{k}} = varargin{k + 1};
  end
end
