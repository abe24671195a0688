function [x, c] = stream_take(c, m, k)
  % What tvp_normals(m, k) returns at the cursor's position: whole blocks of
  % 32 consumed, the first m*k deviates returned as m x k.
  count = m * k;
  x = reshape(c.flat(c.at + (1:count)), m, k);
  c.at = c.at + 32 * ceil(count / 32);
end
