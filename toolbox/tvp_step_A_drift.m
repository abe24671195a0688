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
%   x_t = -e_(1..i-1),t: a linear Gaussian model of its own, the rows
%   independent. For each row i = 2..n in turn, the step
%     1. draws the whole path alpha = (a_i,0; a_i,1; ...; a_i,T) at once
%        from its Gaussian conditional, whose precision is banded: with D
%        the differences (a_i,0, a_i,1 - a_i,0, ..., a_i,T - a_i,T-1) = D*alpha
%        and their prior precision P = blkdiag(inv(Va0{i}), kron(I_T, inv(S_i))),
%          Omega = D'*P*D + blkdiag(0, x_1*x_1'/h_i1, ..., x_T*x_T'/h_iT)
%          b     = D'*P*(a0{i}; 0; ...; 0) + (0; x_1*e_i1/h_i1; ...)
%        alpha = Omega\b + R\xi with R'*R = Omega (the sparse Cholesky
%        factor) and xi = tvp_normals((i-1)*(T+1), 1), in alpha's order;
%     2. draws S_i ~ IW(prior.S_A{i} + Da*Da', prior.nu_A(i) + T), Da the T
%        increments a_i,t - a_i,t-1 (TVP_DRAW_IW).
%   The compiled engine draws the same conditional by a forward filter and
%   backward sampler (sampler/drifting_relations.hpp). state.A is
%   n x n x T (page t is A_t), state.S the blocks S_i packed one after
%   another, each column-major (rows 2..n).
%
%   See also TVP_STEP_A, TVP_VAR_SETTINGS, TVP_TRAINING_PRIOR.

  E = tvp_residuals(d, state.beta);
  n = d.n;
  T = d.T;
  at = 0;                                   % row i's block of state.S follows those of rows 2..i-1
  for i = 2:n
    m = i - 1;
    S = reshape(state.S(at + (1:m^2)), m, m);
    X = -E(1:m, :);                         % column t: x_t
    w = exp(-state.logh(i, :));             % 1/h_it
    D = speye(m * (T + 1)) - kron(spdiags(ones(T + 1, 1), -1, T + 1, T + 1), speye(m));
    P = blkdiag(sparse(inv(prior.Va0{i})), kron(speye(T), sparse(inv(S))));
    % blkdiag(0, x_t*x_t'*w_t): element (r, c) of block t at (t*m + r, t*m + c)
    [r, c] = ndgrid(1:m, 1:m);
    rows = bsxfun(@plus, r(:), m * (1:T));
    cols = bsxfun(@plus, c(:), m * (1:T));
    values = bsxfun(@times, X(r(:), :) .* X(c(:), :), w);
    Omega = D' * P * D + sparse(rows(:), cols(:), values(:), m * (T + 1), m * (T + 1));
    b = D' * (P * [prior.a0{i}(:); zeros(m * T, 1)]) + [zeros(m, 1); reshape(bsxfun(@times, X, w .* E(i, :)), [], 1)];
    R = chol(Omega);
    alpha = R \ (R' \ b) + R \ tvp_normals(m * (T + 1), 1);
    path = reshape(alpha, m, T + 1);        % column t+1 is a_i,t
    state.A(i, 1:m, :) = reshape(path(:, 2:end), 1, m, T);
    Da = diff(path, 1, 2);
    S = tvp_draw_iw(prior.S_A{i} + Da * Da', prior.nu_A(i) + T);
    state.S(at + (1:m^2)) = S(:);
    at = at + m^2;
  end
end
