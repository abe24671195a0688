function check_flat_memory()
  % Thousands of calls of every plug-in, valid and failing, leave the
  % resident memory flat. Each kind of call runs `rounds` blocks of `calls`
  % calls after a warm-up; a buffer lost per call (the smallest output here
  % is 1.9 KiB, the working arrays are larger) would grow the process by
  % megabytes, while the allocator's own drift stays far below `tolerance`.
  calls = 1000;
  rounds = 3;
  tolerance_kib = 2048;

  kinds = call_kinds();
  report = {};
  for k = 1:rows(kinds)
    [name, fn] = kinds{k, :};
    for i = 1:calls  % warm-up: the allocator settles within the first block
      fn();
    end
    rss = zeros(1, rounds + 1);
    rss(1) = rss_kib();
    for r = 1:rounds
      for i = 1:calls
        fn();
      end
      rss(r + 1) = rss_kib();
    end
    growth = rss(end) - rss(1);
    printf('%-44s %6d calls  RSS %7d KiB -> %7d KiB  (%+d KiB)\n', name, rounds * calls, rss(1), rss(end), growth);
    if growth > tolerance_kib
      report{end + 1} = sprintf('%s: +%d KiB over %d calls (%s KiB after each block)', name, growth, ...
                                rounds * calls, mat2str(rss));
    end
  end
  if !isempty(report)
    error('check_flat_memory:growth', 'resident memory grew:\n  %s', strjoin(report, "\n  "));
  end
end

function kib = rss_kib()
  % VmRSS of this process, from /proc/self/status.
  text = fileread('/proc/self/status');
  kib = sscanf(regexp(text, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1}, '%d');
end

function kinds = call_kinds()
  % {name, handle} per kind of call; failing calls must fail every time.
  kinds = cell(0, 2);
  [v, t] = filter_calls();
  has = @(name) exist(name) == 3;

  Z = v{2}; Z(:, :, end) = 0;
  H = v{6}; H(end, :) = 0;
  v_singular = v; v_singular{2} = Z; v_singular{6} = H;
  H = v{6}; H(end, :) = [1, 1, 1e-30];
  v_illcond = v; v_illcond{2} = Z; v_illcond{5} = eye(3); v_illcond{6} = H;  % F = diag(1, 1, 1e-30)
  t_singular = t; t_singular{2} = Z; t_singular{5} = v_singular{6};
  t_illcond = t; t_illcond{2} = Z; t_illcond{4} = eye(3); t_illcond{5} = v_illcond{6};

  if has('vexlo')
    kinds(end + 1, :) = {'vexlo valid, 4 outputs', @() call(4, 'vexlo', v{:})};
    kinds(end + 1, :) = {'vexlo refused (too few elements)', @() refused('vexlo:tooFewElements', 'vexlo', v{1}(1), v{2:end})};
    kinds(end + 1, :) = {'vexlo singular F in the last period', @() refused('vexlo:singularMatrix', 'vexlo', v_singular{:})};
    kinds(end + 1, :) = {'vexlo ill-conditioned F (warning)', @() quiet(@() call(3, 'vexlo', v_illcond{:}), 'vexlo:illConditioned')};
    kinds(end + 1, :) = {'vexlo ill-conditioned F (warning as error)', @() as_error('vexlo:illConditioned', 'vexlo', v_illcond{:})};
  end
  if has('tramid')
    kinds(end + 1, :) = {'tramid valid, 4 outputs', @() call(4, 'tramid', t{:})};
    kinds(end + 1, :) = {'tramid refused (bad class)', @() refused('tramid:notRealDouble', 'tramid', single(t{1}), t{2:end})};
    kinds(end + 1, :) = {'tramid singular F in the last period', @() refused('tramid:singularMatrix', 'tramid', t_singular{:})};
    kinds(end + 1, :) = {'tramid ill-conditioned F (warning as error)', @() as_error('tramid:illConditioned', 'tramid', t_illcond{:})};
  end
  if has('quorvel') && has('tramid')
    [Btt, Ptt, Ptt1] = tramid(t{:});
    T = t{8}; n = t{9}; p = t{10};
    P = Ptt1; P(:, :, 2) = 0;
    Pn = Ptt; Pn(1, 1, end) = NaN;
    kinds(end + 1, :) = {'quorvel valid, seeded, 4 outputs', @() call(4, 'quorvel', Btt, Ptt, Ptt1, T, n, p, 11)};
    kinds(end + 1, :) = {'quorvel valid, unseeded, 3 outputs', @() call(3, 'quorvel', Btt, Ptt, Ptt1, T, n, p)};
    kinds(end + 1, :) = {'quorvel singular Ptt1(:,:,2)', @() refused('quorvel:singularMatrix', 'quorvel', Btt, Ptt, P, T, n, p)};
    kinds(end + 1, :) = {'quorvel NaN covariance', @() refused('quorvel:notFactorisable', 'quorvel', Btt, Pn, Ptt1, T, n, p)};
  end
  if has('plindor')
    C = 0.1 * ones(30) + eye(30);
    kinds(end + 1, :) = {'plindor valid 30 x 30', @() call(1, 'plindor', C)};
    kinds(end + 1, :) = {'plindor jitter (minus identity)', @() call(1, 'plindor', -eye(30))};
    kinds(end + 1, :) = {'plindor NaN diagonal', @() refused('plindor:notFactorisable', 'plindor', NaN(30))};
    kinds(end + 1, :) = {'plindor refused (bad class)', @() refused('plindor:notRealDouble', 'plindor', int8(C))};
  end
end

function call(nout, name, varargin)
  out = cell(1, nout);
  [out{:}] = feval(name, varargin{:});
end

function quiet(fn, id)
  state = warning('off', id);
  fn();
  warning(state);
end

function as_error(id, name, varargin)
  % The warning raised as an error: the call is interrupted while the
  % warning is raised, after the outputs exist.
  state = warning('error', id);
  try
    out = cell(1, 3);
    [out{:}] = feval(name, varargin{:});
    warning(state);
    error('check_flat_memory:noWarning', '%s raised no %s', name, id);
  catch err
    warning(state);
    if !strcmp(err.identifier, id)
      rethrow(err);
    end
  end
end

function refused(id, name, varargin)
  try
    out = feval(name, varargin{:});
  catch err
    if strcmp(err.identifier, id)
      return;
    end
    rethrow(err);
  end
  error('check_flat_memory:noError', '%s raised no %s', name, id);
end

function [v, t] = filter_calls()
  % Valid filter calls with n = 3, p = 1 (K = 12), T = 20.
  T = 20; n = 3; p = 1; K = n * (n * p + 1);
  Y = reshape(sin(1:n * T), n, T);
  Z = 0.3 * reshape(cos(1:K * n * T), K, n, T);
  B = eye(K) + 0.1 * triu(ones(K), 1);
  V = 0.01 * ones(T + 1, K);
  A = [1 0 0; 0.3 1 0; -0.2 0.1 1];
  H = ones(T + 1, n);
  b0 = zeros(K, 1);
  P0 = eye(K);
  dims = {int32(T), int32(n), int32(p)};
  v = [{Y, Z, B, V, A, H, b0, P0}, dims];
  t = [{Y, Z, 0.01 * eye(K), A, H, b0, P0}, dims];
end
