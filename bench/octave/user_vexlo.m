function [Btt, Ptt, Ptt1] = user_vexlo(Y, Z, B, V, A, H, b0, P0, T, n, p)
% USER_VEXLO  The forward filter with Q_t rebuilt every period, written as a
% user would write it in vectorised MATLAB/Octave code: inv, BLAS products,
% diag(v) applied by broadcasting instead of a dense product.
  K = n * (n * p + 1);
  Binv = inv(B);
  Ainv = inv(A);
  Btt = zeros(K, T); Ptt = zeros(K, K, T); Ptt1 = zeros(K, K, T);
  b = b0(:); P = P0;
  for t = 1:T
    Zt = Z(:, :, t);
    R = (Ainv .* H(t + 1, :)) * Ainv';
    Q = (Binv .* V(t + 1, :)) * Binv';
    P1 = P + Q;
    F = Zt' * P1 * Zt + R;
    G = P1 * Zt * inv(F);
    P = P1 - G * (Zt' * P1);
    b = b + G * (Y(:, t) - Zt' * b);
    Ptt1(:, :, t) = P1; Ptt(:, :, t) = P; Btt(:, t) = b;
  end
end
