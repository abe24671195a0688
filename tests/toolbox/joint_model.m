function model = joint_model(kind)
  % The small TVP-VAR of the joint-distribution test (n = 2, p = 1,
  % T = 30, K = 6): its prior, a simulator of the prior and of the data
  % from Octave's generator, written from the model's definition and not
  % from the toolbox, and the test functions. kind: 'homoskedastic', 'sv'
  % or 'sv_drift' (drifting A_t: S_1 ~ IW with nu_A = 6 and prior mean
  % 0.004). model.settings: the options of TVP_VAR_SETTINGS of its sampler.
  n = 2; p = 1; T = 30; k = n * p + 1; K = n * k;
  drift = strcmp(kind, 'sv_drift');
  if drift
    kind = 'sv';
  end
  prior.b0 = [0; 0.3; 0; 0; 0; 0.3];          % own lags 0.3, intercepts 0
  prior.P0 = 0.01 * eye(K);
  prior.nu_Q = K + 4;
  prior.S_Q = 3e-3 * eye(K);                  % prior mean of Q: 1e-3*I
  prior.nu_S = n + 4;
  prior.S_S = 1.5 * eye(n);                   % prior mean of Sigma: 0.5*I
  prior.a0 = {[], 0.3};
  prior.Va0 = {[], 0.1};
  prior.A0 = [1 0; 0.3 1];
  prior.logh_mean = [0; -0.5];
  prior.logh_var = [0.25; 0.25];
  prior.nu_W = 6;
  prior.S_W = [0.2; 0.2];                     % prior mean of W_i: 0.05
  prior.nu_A = [1; 6];
  prior.S_A = {[], 0.012};                    % prior mean of S_1: 0.004
  model.prior = prior;
  model.kind = kind;
  model.settings = {'model', kind, 'drifting_A', drift};
  model.draw_prior = @() draw_prior(prior, kind, drift, n, K, T);
  model.simulate = @(theta) simulate(theta, kind, n, p, k, T);
  if drift
    model.names = {'A_1(2,1)', 'A_T(2,1)', 'A_T(2,1)^2', 'mean A_t(2,1)', '(A_T - A_1)^2', 'log S_1', ...
                   'beta(2,T)', 'log Q11', 'log W2', 'logh(2,T)', 'logh(1,1)', 'logh0(2)'};
    model.g = @(th) [th.A(2, 1, 1), th.A(2, 1, T), th.A(2, 1, T)^2, mean(th.A(2, 1, :)), ...
                     (th.A(2, 1, T) - th.A(2, 1, 1))^2, log(th.S(1)), th.beta(2, T), log(th.Q(1, 1)), ...
                     log(th.W(2)), th.logh(2, T), th.logh(1, 1), th.logh0(2)];
  elseif strcmp(kind, 'sv')
    model.names = {'beta(2,T)', 'beta(6,T/2)', 'beta(1,1)', 'log Q11', 'log Q55', 'corr Q12', 'log tr Q', ...
                   'A21', 'A21^2', 'log W1', 'log W2', 'logh(1,T)', 'logh(2,T/2)', 'mean logh1', ...
                   'logh0(2)'};
    model.g = @(th) [th.beta(2, T), th.beta(6, T / 2), th.beta(1, 1), log(th.Q(1, 1)), ...
                     log(th.Q(5, 5)), th.Q(1, 2) / sqrt(th.Q(1, 1) * th.Q(2, 2)), log(trace(th.Q)), th.A(2, 1), ...
                     th.A(2, 1)^2, log(th.W(1)), log(th.W(2)), th.logh(1, T), th.logh(2, T / 2), ...
                     mean(th.logh(1, :)), th.logh0(2)];
  else
    model.names = {'beta(2,T)', 'beta(6,T/2)', 'beta(1,1)', 'beta0(5)', 'log Q11', 'log Q55', ...
                   'corr Q12', 'log tr Q', 'log Sigma11', 'log Sigma22', 'corr Sigma12', 'log steps2', ...
                   'beta(2,T)^2'};
    model.g = @(th) [th.beta(2, T), th.beta(6, T / 2), th.beta(1, 1), th.beta0(5), ...
                     log(th.Q(1, 1)), log(th.Q(5, 5)), th.Q(1, 2) / sqrt(th.Q(1, 1) * th.Q(2, 2)), ...
                     log(trace(th.Q)), log(th.Sigma(1, 1)), log(th.Sigma(2, 2)), ...
                     th.Sigma(1, 2) / sqrt(th.Sigma(1, 1) * th.Sigma(2, 2)), ...
                     log(mean(diff([th.beta0(2) th.beta(2, :)]) .^ 2)), th.beta(2, T)^2];
  end
end

function X = iw(S, nu)
  % IW(S, nu) from its definition: inv(X) is a sum of nu outer products of
  % N(0, inv(S)) vectors.
  C = chol(inv(S), 'lower');
  G = C * randn(size(S, 1), nu);
  X = inv(G * G');
  X = (X + X') / 2;
end

function th = draw_prior(prior, kind, drift, n, K, T)
  th.beta0 = prior.b0 + chol(prior.P0, 'lower') * randn(K, 1);
  th.Q = iw(prior.S_Q, prior.nu_Q);
  th.beta = cumsum([th.beta0 chol(th.Q, 'lower') * randn(K, T)], 2);
  th.beta = th.beta(:, 2:end);
  if strcmp(kind, 'sv')
    th.A = eye(n);
    th.A(2, 1) = prior.a0{2} + sqrt(prior.Va0{2}) * randn();
    th.W = prior.S_W ./ sum(randn(prior.nu_W, n) .^ 2, 1)';
    th.logh0 = prior.logh_mean + sqrt(prior.logh_var) .* randn(n, 1);
    steps = bsxfun(@times, sqrt(th.W), randn(n, T));
    th.logh = bsxfun(@plus, th.logh0, cumsum(steps, 2));
    if drift                                  % A_0 as above, a random walk from it with variance S_1
      th.S = iw(prior.S_A{2}, prior.nu_A(2));
      A = repmat(th.A, [1 1 T]);
      A(2, 1, :) = th.A(2, 1) + cumsum(sqrt(th.S) * randn(1, T));
      th.A = A;
    end
  else
    th.Sigma = iw(prior.S_S, prior.nu_S);
  end
  th.jitter_periods = 0;
  th.jitter_max = 0;
end

function d = simulate(th, kind, n, p, k, T)
  % y_t = Bt'*x_t + e_t, x_t = (1, y_(t-1)'), Bt = reshape(beta_t, k, n),
  % from a zero presample.
  y = zeros(T + p, n);
  for t = 1:T
    x = [1, y(t + p - 1, :)]';
    if strcmp(kind, 'sv')
      e = th.A(:, :, min(t, end)) \ (exp(th.logh(:, t) / 2) .* randn(n, 1));   % A_t, or the one A
    else
      e = chol(th.Sigma, 'lower') * randn(n, 1);
    end
    y(t + p, :) = (reshape(th.beta(:, t), k, n)' * x + e)';
  end
  d = tvp_var_data(y, p);
end
