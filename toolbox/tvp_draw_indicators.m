function [s, prob] = tvp_draw_indicators(r, mix)
%TVP_DRAW_INDICATORS  Draw the mixture component of each period.
%   [s, prob] = tvp_draw_indicators(r, mix)
%
%   r holds log(e^2 + offset) - log h, one element per series and period
%   (any shape), mix a mixture of TVP_MIXTURE. Given r the components are
%   independent across elements with
%     P(s = j | r)  proportional to  p_j * N(r; m_j, v_j)
%   s (the size of r) holds the drawn component numbers; prob (numel(r) x
%   components) the probabilities. One uniform of TVP_UNIFORMS per element
%   picks the component whose cumulative probability first exceeds it.

  shape = size(r);
  count = numel(r);
  r = r(:);
  logw = bsxfun(@minus, log(mix.p) - 0.5 * log(mix.v), ...
                bsxfun(@rdivide, bsxfun(@minus, r, mix.m) .^ 2, 2 * mix.v));
  logw = bsxfun(@minus, logw, max(logw, [], 2));
  w = exp(logw);
  prob = bsxfun(@rdivide, w, sum(w, 2));
  u = tvp_uniforms(count, 1);
  cum = cumsum(prob, 2);
  % The last cumulative sum may round below 1: a uniform above it takes
  % the last component.
  s = min(sum(bsxfun(@gt, u, cum), 2) + 1, mix.components);
  s = reshape(s, shape);
end
