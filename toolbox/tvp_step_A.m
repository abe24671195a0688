function state = tvp_step_A(state, d, prior, settings)
%TVP_STEP_A  Sampler step: the free elements of A, equation by equation.
%   state = tvp_step_A(state, d, prior, settings)
%
%   A is unit lower triangular and A*e_t = eps_t, eps_it ~ N(0, h_it), with
%   e_t = y_t - Z_t'*beta_t. Row i reads e_it = sum_(j<i) a_ij*(-e_jt) +
%   eps_it: a regression of e_i on x_t = -e_(1..i-1),t with known variances
%   h_it, and the rows are independent given the path and the h. With the
%   prior a_i ~ N(a0{i}, Va0{i}):
%     V_i = inv(inv(Va0{i}) + sum_t x_t*x_t'/h_it)
%     a_i ~ N(V_i*(Va0{i}\a0{i} + sum_t x_t*e_it/h_it), V_i)

  E = tvp_residuals(d, state.beta);
  A = eye(d.n);
  for i = 2:d.n
    X = -E(1:i - 1, :)';                              % T x (i-1)
    w = exp(-state.logh(i, :))';                      % 1/h_it
    P0inv = inv(prior.Va0{i});
    V = inv(P0inv + X' * bsxfun(@times, w, X));
    a = V * (P0inv * prior.a0{i}(:) + X' * (w .* E(i, :)'));
    a = a + plindor((V + V') / 2) * tvp_normals(i - 1, 1);
    A(i, 1:i - 1) = a';
  end
  state.A = A;
end
