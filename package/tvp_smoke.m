function r = tvp_smoke(plugins)
  % Calls each plug-in named in the cell array `plugins` on small fixed
  % inputs and returns its outputs (r.<name> = cell of outputs), so that two
  % builds can be compared bit for bit. Fails on a wrong shape or on an
  % error that does not carry the plug-in's identifier.
  n = 2; p = 1; T = 6; K = n * (n * p + 1);
  Y = reshape(sin(1:n * T), n, T);
  Z = reshape(cos(0.7 * (1:K * n * T)), K, n, T);
  B = eye(K) + 0.1 * triu(ones(K), 1);
  V = 0.01 + 1e-3 * reshape(1:(T + 1) * K, T + 1, K);
  A = [1 0; 0.3 1];
  H = 0.5 + 0.1 * reshape(1:(T + 1) * n, T + 1, n);
  b0 = 0.1 * (1:K)';
  P0 = eye(K);
  Q = 0.01 * eye(K) + 1e-3 * ones(K);
  r = struct();

  for k = 1:numel(plugins)
    name = plugins{k};
    switch name
      case 'vexlo'
        out = cell(1, 4);
        [out{:}] = vexlo(Y, Z, B, V, A, H, b0, P0, int32(T), n, p);
        expect_sizes(name, out, {[K T], [K K T], [K K T], [T 1]});
      case 'tramid'
        out = cell(1, 4);
        [out{:}] = tramid(Y, Z, Q, A, H, b0, P0, T, int32(n), p);
        expect_sizes(name, out, {[K T], [K K T], [K K T], [T 1]});
      case 'quorvel'
        f = cell(1, 3);
        [f{:}] = tramid(Y, Z, Q, A, H, b0, P0, T, n, p);
        out = cell(1, 3);
        [out{:}] = quorvel(f{:}, T, n, p, 20261222);
        again = cell(1, 3);
        [again{:}] = quorvel(f{:}, T, n, p, 20261222);
        if ~isequal(out, again)
          error('tvp_smoke:notReproducible', 'quorvel: the same seed gave different draws');
        end
        expect_sizes(name, out, {[K T], [T 1], [T 1]});
      case 'plindor'
        out = {plindor([4 2; 100 9]), plindor(ones(3)), plindor(-1)};
        expect_sizes(name, out, {[2 2], [3 3], [1 1]});
        if ~isequal(out{1}, [2 0; 1 sqrt(8)])
          error('tvp_smoke:wrongResult', 'plindor([4 2; 100 9]) gave %s', mat2str(out{1}));
        end
      case {'vexsim', 'tramsim'}
        if strcmp(name, 'vexsim')
          args = {Y, Z, B, V, A, H, b0, P0, int32(T), n, p};
          out = cell(1, 4);
        else
          args = {Y, Z, Q, A, H, b0, P0, T, int32(n), p};
          out = cell(1, 5);
        end
        [out{:}] = feval(name, args{:}, 20261224);
        again = cell(1, numel(out));
        [again{:}] = feval(name, args{:}, 20261224);
        if ~isequal(out, again)
          error('tvp_smoke:notReproducible', '%s: the same seed gave different draws', name);
        end
        expect_sizes(name, out, [{[K T], [T 1], [T 1]}, repmat({[1 1]}, 1, numel(out) - 3)]);
      case 'tvpgibbs'
        prior = struct('b0', b0, 'P0', P0, 'S_Q', 0.01 * (K + 2) * eye(K), 'nu_Q', K + 2, ...
                       'logh_mean', [0; 0], 'logh_var', [1; 1], 'S_W', [0.02; 0.02], 'nu_W', 2, ...
                       'a0', {{[], 0.3}}, 'Va0', {{[], 1}});
        settings = struct('sweeps', 7, 'burnin', 2, 'thin', 2, 'chains', 2, 'seed', 20270103);
        draws = tvpgibbs(Y, Z, prior, settings, T, n, int32(p));
        again = tvpgibbs(Y, Z, prior, settings, T, n, int32(p));
        if ~isequal(draws, again)
          error('tvp_smoke:notReproducible', 'tvpgibbs: the same seed gave different draws');
        end
        out = struct2cell(draws)';   % beta, beta0, Q, A, logh, logh0, W, jittered, jitter_max
        expect_sizes(name, out, {[K T 2 2], [K 2 2], [K K 2 2], [n n 2 2], [n T 2 2], [n 2 2], [n 2 2], ...
                                 [1 2], [1 2]});
      case 'tvpforecast'
        % Two draws of the state at T, 3 steps, 2 paths each, drifting.
        beta = [b0, 2 * b0];
        args = {beta, cat(3, Q, Q), cat(3, A, A), [0.1 0.2; -0.1 0], 0.01 * ones(n, 2), Y(:, T), ...
                n, p, int32(2), 3, 2, 1, 0};
        out = cell(1, 3);
        [out{:}] = tvpforecast(args{:}, 20261225);
        again = cell(1, 3);
        [again{:}] = tvpforecast(args{:}, 20261225);
        if ~isequal(out, again)
          error('tvp_smoke:notReproducible', 'tvpforecast: the same seed gave different paths');
        end
        expect_sizes(name, out, repmat({[n 3 4]}, 1, 3));
      otherwise
        error('tvp_smoke:unknownPlugin', 'no smoke call for %s', name);
    end
    r.(name) = out;

    % Errors reach the session with the plug-in's identifier.
    try
      feval(name);
      error('tvp_smoke:noError', '%s with no inputs raised no error', name);
    catch err
      if ~strcmp(err.identifier, [name ':inputCount'])
        error('tvp_smoke:wrongError', '%s with no inputs: expected %s:inputCount, got "%s" (%s)', ...
              name, name, err.identifier, err.message);
      end
    end
  end
end

function expect_sizes(name, out, sizes)
  for k = 1:numel(sizes)
    got = size(out{k});
    want = sizes{k};
    if numel(want) == 3 && want(3) == 1
      want = want(1:2);
    end
    if ~isequal(got, want) || ~isa(out{k}, 'double') || ~isreal(out{k})
      error('tvp_smoke:wrongShape', '%s output %d: %s %s, expected double %s', ...
            name, k, class(out{k}), mat2str(got), mat2str(want));
    end
  end
end
