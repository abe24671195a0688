function test_quorvel()
  % quorvel through the host: shapes and classes of the outputs, seeds,
  % the stream across calls, the factor shared with plindor, and the
  % identifiers of the calls it refuses.
  check_shapes();
  check_seeds();
  check_stream_across_calls();
  check_factor_shared_with_plindor();
  check_jitter_flags();
  check_refused_calls();
  check_failures_inside_the_sampler();
  check_ill_conditioned_warning();
end

function [Btt, Ptt, Ptt1, K] = filter_series(T, n, p)
  % The three series of a small, well-posed tramid call.
  K = n * (n * p + 1);
  Y = reshape(sin(1:n * T), n, T);
  Z = 0.5 * reshape(cos(1:K * n * T), K, n, T);
  A = eye(n) + 0.3 * tril(ones(n), -1);
  [Btt, Ptt, Ptt1] = tramid(Y, Z, 0.01 * eye(K), A, ones(T + 1, n), zeros(K, 1), eye(K), ...
                            int32(T), int32(n), int32(p));
end

function check_shapes()
  % T, n, p; the outputs are double, real and full whatever the classes of
  % the dimensions.
  cases = {
    1, 1, 1
    3, 1, 1
    2, 3, 2    % K = 21
    4, 2, 0    % intercepts only
    3, 2, 1
  };
  for r = 1:rows(cases)
    [T, n, p] = cases{r, :};
    label = sprintf('T = %d, n = %d, p = %d', T, n, p);
    [Btt, Ptt, Ptt1, K] = filter_series(T, n, p);
    [B, Jf, Jv, rc] = quorvel(Btt, Ptt, Ptt1, int32(T), int32(n), int32(p), 11);
    outs = {B, Jf, Jv, rc};
    sizes = {[K, T], [T, 1], [T, 1], [T, 1]};
    for k = 1:4
      assert(isequal(size(outs{k}), sizes{k}), '%s: output %d is %s', label, k, mat2str(size(outs{k})));
      assert(isa(outs{k}, 'double') && isreal(outs{k}) && !issparse(outs{k}), '%s: output %d class', label, k);
    end
    assert(all(Jf == 0) && all(Jv == 0), '%s: the filter''s covariances need no jitter', label);
    assert(isnan(rc(T)) && all(rc(1:T - 1) > 0 & rc(1:T - 1) <= 1), '%s: rcond', label);
    assert(all(isfinite(B(:))), '%s: finite draw', label);

    % Only element counts and order matter; double dimensions are read as
    % integers; extra trailing elements are ignored; fewer outputs give the
    % leading ones.
    same = {
      'K x (K*T) covariances', {Btt, reshape(Ptt, K, K * T), reshape(Ptt1, K * K, T), int32(T), int32(n), int32(p), 11}
      'double dimensions',     {Btt, Ptt, Ptt1, T, n, p, 11}
      'extra elements',        {[Btt(:); 99], [Ptt(:); NaN], [Ptt1(:); -Inf], int32(T), int32(n), int32(p), 11}
    };
    for s = 1:rows(same)
      args = same{s, 2};
      assert(bits_equal(quorvel(args{:})(:), B(:)), '%s: %s changes the draw', label, same{s, 1});
    end
    [B1, Jf1] = quorvel(Btt, Ptt, Ptt1, int32(T), int32(n), int32(p), 11);
    assert(bits_equal(B1, B) && bits_equal(Jf1, Jf), '%s: two outputs', label);
  end
end

function check_seeds()
  % The same seed in any accepted class gives the same draw; another seed
  % another draw.
  [Btt, Ptt, Ptt1] = filter_series(3, 2, 1);
  dims = {int32(3), int32(2), int32(1)};
  draw = @(seed) quorvel(Btt, Ptt, Ptt1, dims{:}, seed);
  ref = draw(11);
  same = {11, int32(11), uint8(11), int16(11), uint32(11), int64(11), uint64(11)};
  for k = 1:numel(same)
    assert(bits_equal(draw(same{k}), ref), 'seed 11 of class %s gives another draw', class(same{k}));
  end
  others = {12, 0, uint64(18446744073709551615), 2^53, int8(127)};
  for k = 1:numel(others)
    assert(!isequal(draw(others{k}), ref), 'seed %s gives the draw of seed 11', num2str(double(others{k})));
  end
  assert(!isequal(draw(uint64(2^53) + 1), draw(2^53)), 'seeds 2^53 + 1 and 2^53 give the same draw');
end

function check_stream_across_calls()
  % Unseeded calls continue the stream: two in a row differ, with the same
  % flags. A seed starts the stream again, and the calls after it continue
  % from there.
  [Btt, Ptt, Ptt1] = filter_series(3, 2, 1);
  dims = {int32(3), int32(2), int32(1)};
  [a, Ja, Va] = quorvel(Btt, Ptt, Ptt1, dims{:});
  [b, Jb, Vb] = quorvel(Btt, Ptt, Ptt1, dims{:});
  assert(!isequal(a, b), 'two unseeded calls gave the same draw');
  assert(bits_equal(Ja, Jb) && bits_equal(Va, Vb), 'Jflag and Jval depend on the inputs only');

  first = quorvel(Btt, Ptt, Ptt1, dims{:}, 5);
  next = quorvel(Btt, Ptt, Ptt1, dims{:});
  assert(bits_equal(quorvel(Btt, Ptt, Ptt1, dims{:}, 5), first), 'seed 5 again');
  assert(bits_equal(quorvel(Btt, Ptt, Ptt1, dims{:}), next), 'the call after seed 5 again');
  assert(!isequal(next, first), 'the call after a seeded one must continue its stream');
end

function check_factor_shared_with_plindor()
  % T = 1, K = 2, Btt = 0: Bdraw = L*xi with L the factor plindor gives.
  % With Ptt = I the draw is xi itself; Ptt1 is never read.
  seed = 31;
  run = @(P) quorvel(zeros(2, 1), P, NaN(2), int32(1), int32(2), int32(0), seed);
  xi = run(eye(2));
  cases = {
    % C                  Jval expected
    [2 -1; -1 3],        0
    [4 2; 100 9],        0
    ones(2),             carried_jitter(5)
    zeros(2),            carried_jitter(0)
    -eye(2),             carried_jitter(21)
  };
  for r = 1:rows(cases)
    [C, jitter] = cases{r, :};
    [B, Jf, Jv] = run(C);
    W = plindor(C);
    expected = [(0 + W(1, 1) * xi(1)) + W(1, 2) * xi(2); (0 + W(2, 1) * xi(1)) + W(2, 2) * xi(2)];
    assert(bits_equal(B, expected), 'C = %s: quorvel''s factor is not plindor''s', mat2str(C));
    assert(bits_equal(Jv, jitter) && Jf == (jitter != 0), 'C = %s: Jflag %g, Jval %.17g', mat2str(C), Jf, Jv);
  end
end

function check_jitter_flags()
  % Periods needing the jitter, through the host: Ptt(:, :, T) zero and
  % -I; a period whose Ptt1(:, :, t+1) is half of Ptt(:, :, t).
  E0 = carried_jitter(0);
  E21 = carried_jitter(21);
  assert(bits_equal(E0, typecast(uint64(4307583783906836480), 'double')), 'E0 bits');
  [Btt, Ptt, Ptt1, K] = filter_series(4, 1, 1);
  cases = {
    'Ptt(:, :, T) zero', @(P, P1) deal(set_slice(P, 4, zeros(K)), P1),       [0; 0; 0; E0]
    'Ptt(:, :, T) = -I', @(P, P1) deal(set_slice(P, 4, -eye(K)), P1),        [0; 0; 0; E21]
    'V_2 = -P_2',        @(P, P1) deal(set_slice(P, 2, [3 1; 1 2]), set_slice(P1, 3, [1.5 0.5; 0.5 1])), [0; E21; 0; 0]
  };
  for r = 1:rows(cases)
    change = cases{r, 2};
    [P, P1] = change(Ptt, Ptt1);
    [B, Jf, Jv] = quorvel(Btt, P, P1, int32(4), int32(1), int32(1), 3);
    assert(bits_equal(Jv, cases{r, 3}), '%s: Jval %s', cases{r, 1}, mat2str(Jv, 17));
    assert(bits_equal(Jf, double(cases{r, 3} != 0)), '%s: Jflag %s', cases{r, 1}, mat2str(Jf));
    assert(all(isfinite(B(:))), '%s: finite draw', cases{r, 1});
  end
end

function A = set_slice(A, t, X)
  A(:, :, t) = X;
end

function check_refused_calls()
  % Arguments the host refuses before any work, by identifier.
  [Btt, Ptt, Ptt1, K] = filter_series(3, 2, 1);
  T = int32(3); n = int32(2); p = int32(1);
  valid = {Btt, Ptt, Ptt1, T, n, p};
  with = @(k, v) [valid(1:k - 1), {v}, valid(k + 1:end)];
  cases = {
    % label                        args                                nout  identifier
    'five inputs',                 valid(1:5),                         1,  'quorvel:inputCount'
    'eight inputs',                [valid, {1, 2}],                    1,  'quorvel:inputCount'
    'no inputs',                   {},                                 0,  'quorvel:inputCount'
    'five outputs',                valid,                              5,  'quorvel:outputCount'
    'T = 0',                       with(4, int32(0)),                  1,  'quorvel:badDimension'
    'T = -2',                      with(4, int32(-2)),                 1,  'quorvel:badDimension'
    'n = 0',                       with(5, int32(0)),                  1,  'quorvel:badDimension'
    'p = -1',                      with(6, int32(-1)),                 1,  'quorvel:badDimension'
    'T = 2.5',                     with(4, 2.5),                       1,  'quorvel:badDimension'
    'T = NaN',                     with(4, NaN),                       1,  'quorvel:badDimension'
    'T a vector',                  with(4, int32([3 3])),              1,  'quorvel:badDimension'
    'T int8',                      with(4, int8(3)),                   1,  'quorvel:badDimension'
    'T a char',                    with(4, 'a'),                       1,  'quorvel:badDimension'
    'n = 2^31 - 1: K overflows',   with(5, int32(2147483647)),         1,  'quorvel:sizeOverflow'
    'Btt single',                  with(1, single(Btt)),               1,  'quorvel:notRealDouble'
    'Btt complex',                 with(1, complex(Btt, 1)),           1,  'quorvel:notRealDouble'
    'Ptt sparse',                  with(2, sparse(reshape(Ptt, K, []))), 1, 'quorvel:notRealDouble'
    'Ptt1 int32',                  with(3, int32(Ptt1)),               1,  'quorvel:notRealDouble'
    'Ptt1 a cell',                 with(3, {Ptt1}),                    1,  'quorvel:notRealDouble'
    'Btt one short',               with(1, Btt(1:end - 1)),            1,  'quorvel:tooFewElements'
    'Ptt one short',               with(2, Ptt(1:end - 1)),            1,  'quorvel:tooFewElements'
    'Ptt1 empty',                  with(3, []),                        1,  'quorvel:tooFewElements'
    'seed -1',                     [valid, {-1}],                      1,  'quorvel:badSeed'
    'seed 1.5',                    [valid, {1.5}],                     1,  'quorvel:badSeed'
    'seed 2^53 + 2',               [valid, {2^53 + 2}],                1,  'quorvel:badSeed'
    'seed NaN',                    [valid, {NaN}],                     1,  'quorvel:badSeed'
    'seed int8(-1)',               [valid, {int8(-1)}],                1,  'quorvel:badSeed'
    'seed single',                 [valid, {single(3)}],               1,  'quorvel:badSeed'
    'seed a vector',               [valid, {[1 2]}],                   1,  'quorvel:badSeed'
    'seed empty',                  [valid, {[]}],                      1,  'quorvel:badSeed'
    'seed complex',                [valid, {complex(1, 1)}],           1,  'quorvel:badSeed'
    'seed a char',                 [valid, {'7'}],                     1,  'quorvel:badSeed'
    'seed a logical',              [valid, {true}],                    1,  'quorvel:badSeed'
    'seed a function handle',      [valid, {@sin}],                    1,  'quorvel:badSeed'
  };
  for r = 1:rows(cases)
    [label, args, nout, id] = cases{r, :};
    try
      expect_error(id, @call_plugin, 'quorvel', args, nout);
    catch err
      error('%s: %s', label, err.message);
    end
  end
end

function check_failures_inside_the_sampler()
  % Stops inside the sampler: the identifier, and what the message names.
  [Btt, Ptt, Ptt1, K] = filter_series(3, 2, 1);
  cases = {
    % label                           Ptt                                         Ptt1                          identifier                  message holds
    'singular Ptt1(:, :, 2)',         Ptt,                                        set_slice(Ptt1, 2, ones(K)),  'quorvel:singularMatrix',   'The input matrix is singular.'
    'zero Ptt1(:, :, 3)',             Ptt,                                        set_slice(Ptt1, 3, zeros(K)), 'quorvel:singularMatrix',   'The input matrix is singular.'
    'NaN on the diagonal of Ptt(:, :, T)', set_slice(Ptt, 3, diag([NaN, ones(1, K - 1)])), Ptt1,                'quorvel:notFactorisable',  'period 3 '
    'NaN above the diagonal of Ptt(:, :, 2)', set_slice(Ptt, 2, triu(NaN(K), 1) + eye(K)), Ptt1,                'quorvel:notFactorisable',  'period 2 '
    '-Inf on the diagonal of Ptt(:, :, T)', set_slice(Ptt, 3, diag([-Inf, ones(1, K - 1)])), Ptt1,                         'quorvel:notFactorisable',  'period 3 '
  };
  for r = 1:rows(cases)
    [label, P, P1, id, holds] = cases{r, :};
    args = {Btt, P, P1, int32(3), int32(2), int32(1)};
    try
      expect_error(id, @quorvel, args{:});
    catch err
      error('%s: %s', label, err.message);
    end
    try
      quorvel(args{:});
    catch err
      assert(!isempty(strfind(err.message, holds)), '%s: message "%s"', label, err.message);
    end
  end
  % The plug-in is still usable after a stop.
  assert(all(isfinite(quorvel(Btt, Ptt, Ptt1, int32(3), int32(2), int32(1))(:))), 'a call after the stops');
end

function check_ill_conditioned_warning()
  % An ill-conditioned Ptt1(:, :, t+1) is still inverted and used, with a
  % warning that carries the estimate.
  [Btt, Ptt, Ptt1, K] = filter_series(3, 2, 1);
  P1 = set_slice(Ptt1, 2, diag([1e-17, ones(1, K - 1)]));
  lastwarn('');
  % The inverse's 1e17 makes V_1 hopeless too; that warning comes last.
  state = warning('off', 'quorvel:largeJitter');
  [B, ~, ~, rc] = quorvel(Btt, Ptt, P1, int32(3), int32(2), int32(1), 1);
  warning(state);
  [msg, id] = lastwarn();
  assert(strcmp(id, 'quorvel:illConditioned'), 'warning id "%s"', id);
  assert(!isempty(strfind(msg, 'RCOND = ')), 'warning "%s"', msg);
  assert(rc(1) <= 2^-52 && rc(2) > 2^-52, 'rcond %s', mat2str(rc));
  assert(all(isfinite(B(:))), 'the ill-conditioned inverse is used');
end
