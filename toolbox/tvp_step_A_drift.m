function state = tvp_step_A_drift(state, d, prior, settings)
%TVP_STEP_A_DRIFT  Sampler step: drifting contemporaneous relations A_t and S.
%   state = tvp_step_A_drift(state, d, prior, settings)
%
%   The model of 'drifting_A' (TVP_VAR_SETTINGS): A_t*e_t = eps_t,
%   eps_it ~ N(0, h_it), with e_t = y_t - Z_t'*beta_t and A_t unit lower
%   triangular; each free row a_i,t = A_t(i, 1:i-1)' is a random walk
%     a_i,t = a_i,t-1 + zeta_i,t,  zeta_i,t ~ N(0, S_i),
%     a_i,0 ~ N(prior.a0{i}, prior.Va0{i}),  S_i ~ IW(prior.S_A{i}, prior.nu_A(i)).
%   Given the path and the h, row i reads e_it = x_t'*a_i,t + eps_it with
%   x_t = -e_(1..i-1),t: a state-space model of its own, the rows
%   independent. For each row i = 2..n in turn, the step
%     1. filters a_i,t forward (a_i,0 integrated out) and draws a_i,T, then
%        a_i,t given a_i,t+1 for t = T-1 down to 1, then a_i,0 given a_i,1
%        (J = P_t/(P_t + S_i), mean m_t + J*(a_i,t+1 - m_t), covariance
%        P_t - J*P_t, factorised by PLINDOR);
%     2. draws S_i ~ IW(prior.S_A{i} + D*D', prior.nu_A(i) + T), D the T
%        increments a_i,t - a_i,t-1 (TVP_DRAW_IW).
%   The deviates of row i: tvp_normals(i-1, T+1), column 1 for period T,
%   column k for period T-k+1, column T+1 for a_i,0; then those of
%   TVP_DRAW_IW. state.A is n x n x T (page t is A_t), state.S the blocks
%   S_i packed one after another, each column-major (rows 2..n).
%
%   See also TVP_STEP_A, TVP_VAR_SETTINGS, TVP_TRAINING_PRIOR.

  E = tvp_residuals(d, state.beta);
  n = d.n;
  T = d.T;
  at = 0;                                   % row i's block of state.S follows those of rows 2..i-1
  for i = 2:n
    m = i - 1;
    S = reshape(state.S(at + (1:m^2)), m, m);
    a0 = prior.a0{i}(:);
    V0 = prior.Va0{i};
    X = -E(1:m, :);                         % column t: x_t
    h = exp(state.logh(i, :));
    means = zeros(m, T);
    covs = zeros(m, m, T);
    mt = a0;
    P = V0;
    for t = 1:T
      Pp = P + S;
      x = X(:, t);
      g = Pp * x;
      k = g / (x' * g + h(t));
      mt = mt + k * (E(i, t) - x' * mt);
      P = Pp - k * g';
      P = (P + P') / 2;
      means(:, t) = mt;
      covs(:, :, t) = P;
    end
    xi = tvp_normals(m, T + 1);
    path = zeros(m, T + 1);                 % column t+1 is a_i,t
    path(:, T + 1) = means(:, T) + plindor(covs(:, :, T)) * xi(:, 1);
    for t = T - 1:-1:1
      path(:, t + 1) = draw_back(means(:, t), covs(:, :, t), S, path(:, t + 2), xi(:, T - t + 1));
    end
    path(:, 1) = draw_back(a0, V0, S, path(:, 2), xi(:, T + 1));
    state.A(i, 1:m, :) = reshape(path(:, 2:end), 1, m, T);
    D = diff(path, 1, 2);
    S = tvp_draw_iw(prior.S_A{i} + D * D', prior.nu_A(i) + T);
    state.S(at + (1:m^2)) = S(:);
    at = at + m^2;
  end
end

function a = draw_back(m, P, S, next, xi)
  % a_t given a_t+1 from the filtered mean m and covariance P of period t.
  J = P / (P + S);
  V = P - J * P;
  a = m + J * (next - m) + plindor((V + V') / 2) * xi;
end
