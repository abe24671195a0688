function c = stream_cursor(seed, count)
  % The first `count` deviates of quorvel's stream from `seed`, as one flat
  % sequence (taken in blocks of 32 from an identity covariance, where each
  % draw is its deviates exactly), and a cursor over them that consumes them
  % as the toolbox does:
  %   stream_take(c, m, k)  like tvp_normals(m, k): whole blocks of 32, the first
  %                 m*k returned as m x k in column-major order
  %   stream_path(c, T)     like quorvel with K = 1: T deviates, the first for period
  %                 T, returned in period order (1 x T)
  blocks = ceil(count / 32);
  I = eye(32);
  z = zeros(32, 1);
  flat = zeros(32, blocks);
  flat(:, 1) = quorvel(z, I, I, int32(1), int32(32), int32(0), seed);
  for b = 2:blocks
    flat(:, b) = quorvel(z, I, I, int32(1), int32(32), int32(0));
  end
  c = struct('flat', flat(:), 'at', 0);
end
