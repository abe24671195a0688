function E = tvp_residuals(d, beta)
%TVP_RESIDUALS  The residuals y_t - Z_t'*beta_t of every period.
%   E = tvp_residuals(d, beta)
%
%   d is the data struct of TVP_VAR_DATA, beta the K x T coefficient path;
%   column t of the n x T result is y_t - Z_t'*beta_t.

  [K, n, T] = size(d.Z);
  E = d.Y - reshape(sum(bsxfun(@times, d.Z, reshape(beta, K, 1, T)), 1), n, T);
end
