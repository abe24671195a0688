function tf = bits_equal(a, b)
  % True when a and b have the same size and the same bit pattern in every
  % element (so -0 differs from +0 and NaNs compare by payload).
  tf = isequal(size(a), size(b)) && isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
