function [Btt, Ptt, Ptt1] = user_tramid(Y, Z, Q, A, H, b0, P0, T, n, p)
% USER_TRAMID  The forward filter with a fixed Q, as a user would write it.
  K = n * (n * p + 1);
  Ainv = inv(A);
  Btt = zeros(K, T); Ptt = zeros(K, K, T); Ptt1 = zeros(K, K, T);
  b = b0(:); P = P0;
  for t = 1:T
    Zt = Z(:, :, t);
    R = (Ainv .* H(t + 1, :)) * Ainv';
    P1 = P + Q;
    F = Zt' * P1 * Zt + R;
    G = P1 * Zt * inv(F);
    P = P1 - G * (Zt' * P1);
    b = b + G * (Y(:, t) - Zt' * b);
    Ptt1(:, :, t) = P1; Ptt(:, :, t) = P; Btt(:, t) = b;
  end
end
