function [Bdraw, Jflag, Jval] = user_quorvel(Btt, Ptt, Ptt1, T, n, p)
% USER_QUORVEL  The backward sampler as a user would write it: inv, chol
% (with the same growing jitter when a covariance is not positive
% definite), BLAS products.
  K = n * (n * p + 1);
  Bdraw = zeros(K, T); Jflag = zeros(T, 1); Jval = zeros(T, 1);
  [L, Jflag(T), Jval(T)] = jittered_chol(Ptt(:, :, T));
  Bdraw(:, T) = Btt(:, T) + L * randn(K, 1);
  for t = T - 1:-1:1
    Pt = Ptt(:, :, t);
    Gb = Pt * inv(Ptt1(:, :, t + 1));
    Vb = Pt - Gb * Pt;
    mb = Btt(:, t) + Gb * (Bdraw(:, t + 1) - Btt(:, t));
    [L, Jflag(t), Jval(t)] = jittered_chol(Vb);
    Bdraw(:, t) = mb + L * randn(K, 1);
  end
end

function [L, flag, E] = jittered_chol(X)
  [R, fail] = chol(X);
  flag = 0; E = 0;
  jitter = double(single(1e-20));
  while fail
    [R, fail] = chol(X + jitter * eye(size(X, 1)));
    flag = 1; E = jitter; jitter = jitter * 10;
  end
  L = R';
end
