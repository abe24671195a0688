function test_plindor()
  % plindor through the host: known factors to the bit, the factor of
  % random symmetric inputs, and the identifiers of the calls it refuses.
  check_known_factors();
  check_random_inputs();
  check_refused_calls();
end

function check_known_factors()
  E0 = carried_jitter(0);
  E5 = carried_jitter(5);
  E21 = carried_jitter(21);
  w11 = sqrt(E5 * 1 + 1);
  w21 = 1 / w11;
  cases = {
    % label                                      C                        W
    '0 x 0',                                     zeros(0, 0),             zeros(0, 0)
    '0 rows, 3 columns: order 0',                zeros(0, 3),             zeros(0, 0)
    '4',                                         4,                       2
    '0: the first jitter',                       0,                       sqrt(E0)
    '-1: 22 rebuilds, E0*10^21 carried',         -1,                      sqrt(E21 * 1 + -1)
    'identity',                                  eye(3),                  eye(3)
    'upper triangle only',                       [4 2; 100 9],            [2 0; 1 sqrt(8)]
    'NaN below the diagonal is never read',      [4 2; NaN 9],            [2 0; 1 sqrt(8)]
    'more columns than rows: the first m',       [4 2 7; 100 9 NaN],      [2 0; 1 sqrt(8)]
    'a 2 x 2 x 2 array: the first 2 columns',    cat(3, [4 2; 100 9], NaN(2)), [2 0; 1 sqrt(8)]
    'ones(2): seven passes',                     ones(2),                 [w11 0; w21 sqrt((E5 * 1 + 1) - w21 * w21)]
    'zero matrix with -0 off the diagonal',      [0 -0; -0 0],            sqrt(E0) * eye(2)
  };
  for r = 1:rows(cases)
    [label, C, expected] = cases{r, :};
    W = plindor(C);
    assert(isa(W, 'double') && isreal(W) && !issparse(W), '%s: class', label);
    assert(bits_equal(W, expected), '%s: got %s', label, mat2str(W, 17));
  end
  assert(abs(plindor(-1) - 3) < 1e-7, 'plindor(-1) is about 3');
end

function check_random_inputs()
  % Gram matrices, full rank and rank deficient, with junk below the
  % diagonal: the factor is lower triangular with exact zeros above, a
  % positive diagonal, W*W' reproduces the symmetric input (plus a jitter
  % far below its scale), and for full rank it is the ordinary Cholesky
  % factor.
  rand('state', 7);
  cases = {
    % order  rank
    1,       1
    2,       2
    5,       5
    12,      12
    40,      40
    6,       3
    20,      11
  };
  for r = 1:rows(cases)
    [m, k] = cases{r, :};
    label = sprintf('order %d, rank %d', m, k);
    F = (rand(m, k) - 0.5) .* (10 .^ (2 * rand(m, 1) - 1));
    S = F * F';
    S = triu(S) + triu(S, 1)';           % exactly symmetric
    C = triu(S) + tril(1e6 * (rand(m) - 0.5), -1);  % junk below the diagonal
    W = plindor(C);
    assert(bits_equal(W, plindor(S)), '%s: the lower triangle was read', label);
    assert(bits_equal(W, plindor(C)), '%s: two calls differ', label);
    assert(bits_equal(triu(W, 1), zeros(m)) && all(diag(W) > 0), '%s: not lower triangular', label);
    assert(norm(W * W' - S, 1) <= 1e-12 * norm(S, 1), '%s: W*W'' is off by %g', label, norm(W * W' - S, 1));
    if k == m
      assert(norm(W - chol(S, 'lower'), 1) <= 1e-10 * norm(W, 1), '%s: not the Cholesky factor', label);
    end
  end
end

function call_plindor(args, nout)
  out = cell(1, nout);
  if nout == 0
    plindor(args{:});
  else
    [out{:}] = plindor(args{:});
  end
end

function check_refused_calls()
  cases = {
    % label                               args                         nout  identifier
    'no inputs',                          {},                          1,  'plindor:inputCount'
    'two inputs',                         {eye(2), eye(2)},            1,  'plindor:inputCount'
    'three outputs',                      {eye(2)},                    3,  'plindor:outputCount'
    'single',                             {single(eye(2))},            1,  'plindor:notRealDouble'
    'int32',                              {int32(eye(2))},             1,  'plindor:notRealDouble'
    'complex',                            {complex(eye(2), 1)},        1,  'plindor:notRealDouble'
    'sparse',                             {speye(2)},                  1,  'plindor:notRealDouble'
    'char',                               {'ab'},                      1,  'plindor:notRealDouble'
    'logical',                            {true(2)},                   1,  'plindor:notRealDouble'
    'cell',                               {{eye(2)}},                  1,  'plindor:notRealDouble'
    'struct',                             {struct('a', 1)},            1,  'plindor:notRealDouble'
    'function handle',                    {@sin},                      1,  'plindor:notRealDouble'
    'fewer columns than rows',            {ones(3, 2)},                1,  'plindor:tooFewElements'
    '2 rows, no columns',                 {zeros(2, 0)},               1,  'plindor:tooFewElements'
    'NaN on the diagonal',                {[1 0; 0 NaN]},              1,  'plindor:notFactorisable'
    'NaN above the diagonal',             {[1 NaN; 0 1]},              1,  'plindor:notFactorisable'
    '-Inf on the diagonal',               {[-Inf 0; 0 1]},             1,  'plindor:notFactorisable'
    'Inf above the diagonal',             {[1 Inf; 0 1]},              1,  'plindor:notFactorisable'
    'beyond every finite jitter',         {[-1e308 0; 0 1]},           1,  'plindor:notFactorisable'
  };
  for r = 1:rows(cases)
    [label, args, nout, id] = cases{r, :};
    try
      expect_error(id, @call_plindor, args, nout);
    catch err
      error('%s: %s', label, err.message);
    end
  end
  assert(bits_equal(plindor(4), 2), 'a call after the refusals');
end
