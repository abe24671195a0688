function xi = tvp_normals(m, c, seed)
%TVP_NORMALS  Standard normal deviates from the stream of QUORVEL.
%   xi = tvp_normals(m, c)        continues the stream of the loaded quorvel
%   xi = tvp_normals(m, c, seed)  starts it again from seed first
%
%   Returns an m x c matrix of independent standard normal deviates, taken
%   in column-major order from the same stream that QUORVEL draws its paths
%   from. A chain that seeds this stream once and takes every deviate from
%   it (its own draws through this function, the path draws through quorvel
%   without a seed) is reproducible as a whole, and gets the same deviates
%   in Octave and in MATLAB on any machine, which randn does not promise.
%
%   How: quorvel with T = 1, n = 32, p = 0 (so K = 32), a zero filtered mean
%   and the identity as filtered covariance draws beta_1 = 0 + I*xi. The
%   identity factorises without jitter into itself, and every sum in I*xi
%   adds exact zeros to one deviate, so the draw is the 32 deviates exactly.
%   The factorisation costs K^3/6 per call and a call has a fixed cost, so
%   blocks of 32 are the cheapest per deviate. A call always takes whole
%   blocks: the rest of the last block is skipped.

  block = 32;
  count = m * c;
  blocks = ceil(count / block);
  I = eye(block);
  z = zeros(block, 1);
  one = int32(1);
  K = int32(block);
  lags = int32(0);
  xi = zeros(block, blocks);
  first = 1;
  if nargin > 2 && blocks > 0
    xi(:, 1) = quorvel(z, I, I, one, K, lags, seed);
    first = 2;
  end
  for b = first:blocks
    xi(:, b) = quorvel(z, I, I, one, K, lags);
  end
  xi = reshape(xi(1:count), m, c);
end
