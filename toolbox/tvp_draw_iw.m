function X = tvp_draw_iw(S, nu)
%TVP_DRAW_IW  One draw from the inverse-Wishart distribution IW(S, nu).
%   X = tvp_draw_iw(S, nu)
%
%   S is an m x m symmetric positive definite scale matrix and nu an integer
%   number of degrees of freedom, nu >= m; the draw has mean S/(nu - m - 1)
%   when nu > m + 1. The deviates come from TVP_NORMALS, that is from the
%   stream of QUORVEL.
%
%   X ~ IW(S, nu) means inv(X) ~ Wishart(inv(S), nu). With xi an m x nu
%   matrix of standard normals, G = xi*xi' is Wishart(I, nu); with
%   S = Ls*Ls' (lower Cholesky factor), inv(S) = C*C' for C = inv(Ls)', and
%   C*G*C' is Wishart(inv(S), nu). Its inverse is Ls*inv(G)*Ls'. With
%   G = Rg'*Rg (upper factor), that is M*M' for M = Ls/Rg, formed so that
%   the draw is symmetric and positive semidefinite by construction, and
%   neither S nor G is inverted explicitly.

  m = size(S, 1);
  if nu < m || nu ~= round(nu)
    error('tvp_draw_iw:badDegrees', ...
          'the degrees of freedom must be an integer of at least %d, not %g', m, nu);
  end
  Ls = chol(S, 'lower');
  xi = tvp_normals(m, nu);
  Rg = chol(xi * xi');
  M = Ls / Rg;
  X = M * M';
end
