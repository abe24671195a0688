function test_demo_smoke()
  % The example sampler of examples/ (what `make demo` runs) on a short
  % chain, and the three helpers of toolbox/ it is built from: the
  % deviates taken from quorvel's stream, the A and h that hand a fixed
  % Sigma to the filters, and the inverse-Wishart draw. A fault in any of them shows here as a
  % wrong deviate, a filter fed another measurement covariance, a draw from
  % the wrong distribution, or a chain that does not learn the truth.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'examples'));
  addpath(fullfile(here, '..', '..', 'toolbox'));        % the demo's helpers and its plot
  check_normals_are_the_stream();
  check_ldl_factors_give_the_filter_sigma();
  check_inverse_wishart_draws();
  check_short_chain();
  check_chain_reproducible();
  check_bad_options();
end

% ---------------------------------------------------------------------------

function check_normals_are_the_stream()
  % Seeded, tvp_normals returns exactly what quorvel itself draws from that
  % seed with an identity covariance, in whole blocks of 32, column-major.
  seed = 11;
  I = eye(32);
  z = zeros(32, 1);
  d1 = quorvel(z, I, I, int32(1), int32(32), int32(0), seed);
  d2 = quorvel(z, I, I, int32(1), int32(32), int32(0));
  stream = [d1; d2];
  % m, c, deviates of the stream expected (a seeded call starts at the first)
  cases = {
    32, 2, 1:64
     8, 8, 1:64
     5, 3, 1:15
     1, 1, 1
    33, 1, 1:33
  };
  for i = 1:size(cases, 1)
    [m, c, expected] = cases{i, :};
    xi = tvp_normals(m, c, seed);
    if ~bits_equal(xi, reshape(stream(expected), m, c))
      error('demo:normals', 'tvp_normals(%d, %d, seed) is not the seeded stream of quorvel', m, c);
    end
  end
  % Unseeded, it continues the stream after the whole blocks it has taken.
  tvp_normals(5, 1, seed);
  if ~bits_equal(tvp_normals(4, 1), d2(1:4))
    error('demo:normalsContinue', 'an unseeded tvp_normals did not continue the stream');
  end
  if ~isequal(size(tvp_normals(0, 4)), [0 4])
    error('demo:normalsEmpty', 'tvp_normals(0, 4) is not 0 x 4');
  end
  % They are standard normal: 40000 deviates of a fixed seed.
  x = tvp_normals(200, 200, 5);
  x = x(:);
  if abs(mean(x)) > 0.02 || abs(var(x) - 1) > 0.03 || abs(mean(x .^ 3)) > 0.06
    error('demo:normalsMoments', 'deviates with mean %.4f, variance %.4f, third moment %.4f', ...
          mean(x), var(x), mean(x .^ 3));
  end
end

function check_ldl_factors_give_the_filter_sigma()
  % tramid with A, h from tvp_ldl_factors must filter exactly as with the
  % measurement covariance Sigma itself, written as inv(A2)*inv(A2)' with
  % A2 the inverse Cholesky factor and unit variances: the factors follow
  % the filter's R_t = inv(A)*diag(h_t)*inv(A)' with h_t in row t+1 of H.
  sigmas = {
    diag([0.5 2 0.1])
    [0.30 0.06 0.03; 0.06 0.20 0.04; 0.03 0.04 0.15]
    [1.0 0.9 0.5; 0.9 1.0 0.7; 0.5 0.7 1.0]
  };
  n = 3; p = 1; T = 6; K = n * (n * p + 1);
  randn('state', 3);
  Y = randn(n, T);
  Z = randn(K, n, T);
  Q = 0.01 * eye(K);
  b0 = zeros(K, 1);
  P0 = eye(K);
  dims = {int32(T), int32(n), int32(p)};
  for i = 1:numel(sigmas)
    S = sigmas{i};
    [A, h] = tvp_ldl_factors(S);
    if ~isequal(A, tril(A)) || ~isequal(diag(A), ones(n, 1)) || any(h <= 0)
      error('demo:ldlShape', 'case %d: A is not unit lower triangular or h not positive', i);
    end
    [B1, P1, Pp1] = tramid(Y, Z, Q, A, repmat(h', T + 1, 1), b0, P0, dims{:});
    A2 = inv(chol(S, 'lower'));
    [B2, P2, Pp2] = tramid(Y, Z, Q, A2, ones(T + 1, n), b0, P0, dims{:});
    gap = max([max(abs(B1(:) - B2(:))), max(abs(P1(:) - P2(:))), max(abs(Pp1(:) - Pp2(:)))]);
    if gap > 1e-10
      error('demo:ldlFilter', 'case %d: the filters differ by %g with the two forms of Sigma', i, gap);
    end
  end
end

function check_inverse_wishart_draws()
  % IW(S, nu) has mean S/(nu - m - 1); a draw from the Wishart instead, or
  % with the factor of inv(S) in place of that of S, lands far from it.
  % Every draw is symmetric positive definite.
  cases = {
    [2 0.5; 0.5 1], 8
    [1 0 0; 0 4 -1; 0 -1 0.5], 12
  };
  draws = 4000;
  tvp_normals(1, 1, 21);
  for i = 1:size(cases, 1)
    [S, nu] = cases{i, :};
    m = size(S, 1);
    total = zeros(m);
    for k = 1:draws
      X = tvp_draw_iw(S, nu);
      [~, notpd] = chol(X);
      if ~isequal(X, X') || notpd
        error('demo:iwShape', 'case %d: a draw is not symmetric positive definite', i);
      end
      total = total + X;
    end
    expected = S / (nu - m - 1);
    gap = max(abs(total(:) / draws - expected(:))) / max(abs(expected(:)));
    if gap > 0.05
      error('demo:iwMean', 'case %d: the mean of %d draws is %.3f (relative) from S/(nu - m - 1)', ...
            i, draws, gap);
    end
  end
  expect_error('tvp_draw_iw:badDegrees', @tvp_draw_iw, eye(3), 2);
  expect_error('tvp_draw_iw:badDegrees', @tvp_draw_iw, eye(3), 4.5);
end

function check_short_chain()
  % 60 sweeps on the full sample: finite outputs, a band around the mean,
  % a posterior mean path much nearer the truth than the prior mean (with
  % a regressor layout that did not match the coefficients the chain lands
  % further from the truth than the prior mean), a fair share of the truth
  % inside the 90% band, Sigma recovered, and a PNG written.
  png = [tempname() '.png'];
  cleanup = onCleanup(@() delete_if_there(png));
  out = tvp_gibbs_demo('sweeps', 60, 'burnin', 20, 'T', 200, 'seed', 7, ...
                       'output', png, 'every', 0);
  K = 21;
  if ~isequal(size(out.beta_mean), [K 200]) || ~isequal(size(out.beta_true), [K 200])
    error('demo:size', 'the posterior mean path is %s', mat2str(size(out.beta_mean)));
  end
  numbers = [out.beta_mean(:); out.beta_lo(:); out.beta_hi(:); out.Sigma_mean(:); ...
             out.Q_mean(:); out.mae; out.mae_prior; out.coverage];
  if ~all(isfinite(numbers))
    error('demo:finite', 'the chain gave non-finite results');
  end
  if any(out.beta_lo(:) > out.beta_hi(:))
    error('demo:band', 'a 5%% quantile above its 95%% quantile');
  end
  if ~(out.mae < 0.85 * out.mae_prior)
    error('demo:farFromTruth', 'posterior mean %.4f from the truth, prior mean %.4f', ...
          out.mae, out.mae_prior);
  end
  if ~(out.coverage > 0.7)
    error('demo:coverage', 'only %.2f of the truth inside the 90%% band', out.coverage);
  end
  ratio = diag(out.Sigma_mean) ./ diag(out.Sigma_true);
  if any(ratio < 0.7 | ratio > 1.4)
    error('demo:sigma', 'posterior mean of Sigma off the truth by the factors %s', mat2str(ratio', 3));
  end
  info = dir(png);
  if isempty(info) || info.bytes < 1000
    error('demo:png', 'no plot, or an empty one, at %s', png);
  end
  fid = fopen(png, 'r');
  signature = fread(fid, 8, 'uint8')';
  fclose(fid);
  if ~isequal(signature, [137 80 78 71 13 10 26 10])
    error('demo:pngSignature', '%s is not a PNG file', png);
  end
end

function check_chain_reproducible()
  % Every deviate of a run comes from the seed: the same seed gives the
  % same bits, another seed another chain.
  run = @(seed) tvp_gibbs_demo('sweeps', 8, 'burnin', 2, 'T', 40, 'seed', seed, ...
                               'output', '', 'every', 0);
  a = run(3);
  b = run(3);
  c = run(4);
  if ~bits_equal(a.beta_mean, b.beta_mean) || ~bits_equal(a.Sigma_mean, b.Sigma_mean)
    error('demo:notReproducible', 'two runs with seed 3 differ');
  end
  if isequal(a.beta_mean, c.beta_mean)
    error('demo:seedIgnored', 'seeds 3 and 4 gave the same chain');
  end
  % 'output', '' writes no plot, anywhere.
  if !isempty(a.output)
    error('demo:plotWritten', '''output'', '''' wrote a plot to %s', a.output);
  end
end

function check_bad_options()
  cases = {
    'tvp_gibbs_demo:badOption', {'sweep', 10}
    'tvp_gibbs_demo:badOption', {'sweeps'}
    'tvp_gibbs_demo:badBurnin', {'sweeps', 10, 'burnin', 10}
    'tvp_gibbs_demo:badT',      {'T', 5}
  };
  for i = 1:size(cases, 1)
    expect_error(cases{i, 1}, @tvp_gibbs_demo, cases{i, 2}{:});
  end
end

function delete_if_there(file)
  if exist(file, 'file')
    delete(file);
  end
end
