function [c, A] = tvp_var_coefficients(beta, n, p)
%TVP_VAR_COEFFICIENTS  Intercepts and lag matrices from coefficient vectors.
%   [c, A] = tvp_var_coefficients(beta, n, p)
%
%   beta is K x m (K = n*(n*p + 1)): m coefficient vectors in the layout
%   of TVP_VAR_DATA (beta = vec(Bt), column i of the k x n matrix Bt holds
%   equation i's coefficients on x_t = (1, y_(t-1)', ..., y_(t-p)')').
%   Returns
%     c   n x m        intercepts; column j belongs to beta(:, j)
%     A   n x n x p x m  lag matrices: y_t = c + A(:,:,1)*y_(t-1) + ...
%                      + A(:,:,p)*y_(t-p) + e_t; A(i, v, l, j) is the
%                      coefficient of y_v(t-l) in equation i
%   A 1-based index vector in place of beta (beta = (1:K)') gives the
%   position in beta_t of every intercept and lag coefficient.
%
%   See also TVP_VAR_DATA, TVP_COEFFICIENT_NAMES.

  k = n * p + 1;
  K = n * k;
  if size(beta, 1) ~= K
    error('tvp_var_coefficients:badSize', 'beta must have K = %d rows, not %d', K, size(beta, 1));
  end
  m = size(beta, 2);
  Bt = reshape(beta, k, n, m);              % Bt(:, i, j): equation i of draw j
  c = reshape(Bt(1, :, :), n, m);
  A = zeros(n, n, p, m);
  for l = 1:p
    % Rows 1 + (l-1)*n + (1:n) of Bt are the coefficients of y_(t-l).
    A(:, :, l, :) = permute(Bt(1 + (l - 1) * n + (1:n), :, :), [2 1 4 3]);
  end
end
