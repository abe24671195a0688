function q = tvp_quantiles(x, probs, dim)
%TVP_QUANTILES  Sample quantiles along one dimension.
%   q = tvp_quantiles(x, probs)        along the last dimension of x
%   q = tvp_quantiles(x, probs, dim)
%
%   For each probability in probs, the quantile of the values of x along
%   dim by linear interpolation between order statistics: with the N
%   values sorted, probability u falls at position 1 + u*(N - 1). q has the
%   size of x with size(q, dim) = numel(probs), in the order of probs.
%   NaNs are not removed.

  if nargin < 3
    dim = ndims(x);
    if dim == 2 && size(x, 2) == 1
      dim = 1;
    end
  end
  if any(probs(:) < 0 | probs(:) > 1)
    error('tvp_quantiles:badProb', 'probabilities must lie in [0, 1]');
  end
  N = size(x, dim);
  if N == 0
    error('tvp_quantiles:empty', 'no values along dimension %d', dim);
  end
  sorted = sort(x, dim);
  order = [dim, setdiff(1:max(ndims(x), dim), dim)];
  sorted = permute(sorted, order);
  shape = size(sorted);
  sorted = reshape(sorted, N, []);
  pos = 1 + probs(:) * (N - 1);
  lo = floor(pos);
  hi = min(lo + 1, N);
  w = pos - lo;
  q = bsxfun(@times, 1 - w, sorted(lo, :)) + bsxfun(@times, w, sorted(hi, :));
  q(w == 0, :) = sorted(lo(w == 0), :);
  shape(1) = numel(probs);
  q = ipermute(reshape(q, shape), order);
end
