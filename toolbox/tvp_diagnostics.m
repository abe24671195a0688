function dg = tvp_diagnostics(post, varargin)
%TVP_DIAGNOSTICS  Inefficiency factors of every stored quantity of a run.
%   dg = tvp_diagnostics(post)
%   dg = tvp_diagnostics(post, 'print', true)
%
%   For each quantity that TVP_VAR stored (beta, beta0, Q, Sigma, A, logh,
%   W, logv, Wv), the inefficiency factor (TVP_INEFF) of every element's
%   chain, in an array of the size of one draw, and its effective sample
%   size: dg.ineff.beta is K x T, dg.ess.beta likewise. Elements that
%   never vary (the fixed zeros and ones of A) get NaN. With 'print' (the
%   default when no output is asked for) a table of the median and largest
%   factor of each quantity is printed.
%
%   See also TVP_INEFF, TVP_VAR.

  opt = tvp_options(struct('print', nargout == 0), varargin, 'tvp_diagnostics');
  names = {'beta', 'beta0', 'Q', 'Sigma', 'A', 'logh', 'W', 'logv', 'Wv'};
  names = names(isfield(post, names));
  dg = struct('ineff', struct(), 'ess', struct(), 'kept', post.kept);
  if opt.print
    fprintf('Inefficiency factors of %d kept draws (1 = independent draws)\n', post.kept);
    fprintf('  %-7s %9s %9s %9s %12s\n', 'draws of', 'elements', 'median', 'largest', 'smallest ESS');
  end
  for k = 1:numel(names)
    x = post.(names{k});
    shape = size(x);
    one = shape(1:end - 1);
    if numel(one) == 1
      one = [one 1];
    end
    chains = reshape(x, [], shape(end))';
    [f, e] = tvp_ineff(chains);
    dg.ineff.(names{k}) = reshape(f, one);
    dg.ess.(names{k}) = reshape(e, one);
    if opt.print
      ok = isfinite(f);
      fprintf('  %-7s %9d %9.1f %9.1f %12.0f\n', names{k}, sum(ok), median(f(ok)), max(f(ok)), min(e(ok)));
    end
  end
end
