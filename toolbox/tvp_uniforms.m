function u = tvp_uniforms(m, c)
%TVP_UNIFORMS  Uniform deviates on (0, 1) from the stream of QUORVEL.
%   u = tvp_uniforms(m, c)
%
%   Returns an m x c matrix u = Phi(z) = erfc(-z/sqrt(2))/2 of independent
%   uniform deviates, z being m*c standard normal deviates of TVP_NORMALS
%   (the seeded stream that QUORVEL draws its paths from), so that a chain
%   that takes its uniforms from here too is reproduced by its one seed.
%   erfc of the negated argument keeps the full relative precision of the
%   small probabilities of the lower tail.
%
%   See also TVP_NORMALS, TVP_DRAW_INDICATORS.

  u = 0.5 * erfc(-tvp_normals(m, c) / sqrt(2));
end
