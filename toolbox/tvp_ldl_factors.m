function [A, h] = tvp_ldl_factors(Sigma)
%TVP_LDL_FACTORS  A and h of the filters' measurement covariance for a fixed Sigma.
%   [A, h] = tvp_ldl_factors(Sigma)
%
%   VEXLO and TRAMID take the measurement covariance of period t as
%   R_t = inv(A)*diag(h_t)*inv(A)', from one n x n matrix A and row t+1 of
%   the (T+1) x n array H. A fixed symmetric positive definite Sigma is
%   Sigma = L*diag(h)*L' with L unit lower triangular (its LDL' form), so
%   A = inv(L), itself unit lower triangular, and h = diag(D) give R_t = Sigma
%   with H = repmat(h', T + 1, 1).
%
%   L and h come from the Cholesky factor C = chol(Sigma, 'lower'):
%   C = L*diag(sqrt(h)), so h = diag(C).^2 and L is C with each column
%   divided by its diagonal element.

  C = chol(Sigma, 'lower');
  d = diag(C);
  L = bsxfun(@rdivide, C, d');
  A = L \ eye(size(Sigma, 1));
  h = d .^ 2;
end
