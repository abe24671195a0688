function [x, c] = stream_path(c, T)
  % The deviates of one quorvel call with K = 1 over T periods: T in a row,
  % the first for period T; returned in period order (1 x T).
  x = flipud(c.flat(c.at + (1:T)))';
  c.at = c.at + T;
end
