function names = tvp_coefficient_names(n, p, variables)
%TVP_COEFFICIENT_NAMES  A label for each element of beta_t.
%   names = tvp_coefficient_names(n, p)
%   names = tvp_coefficient_names(n, p, {'infl', 'unemp', 'tbilrate'})
%
%   Returns a K x 1 cell: 'eq: intercept' or 'eq: v(t-l)' for the
%   coefficient of variable v at lag l in the equation of variable eq, in
%   the layout of TVP_VAR_DATA.
%
%   See also TVP_VAR_COEFFICIENTS.

  if nargin < 3
    variables = arrayfun(@(i) sprintf('y%d', i), 1:n, 'UniformOutput', false);
  end
  K = n * (n * p + 1);
  [ci, Ai] = tvp_var_coefficients((1:K)', n, p);
  names = cell(K, 1);
  for i = 1:n
    names{ci(i)} = sprintf('%s: intercept', variables{i});
    for l = 1:p
      for v = 1:n
        names{Ai(i, v, l)} = sprintf('%s: %s(t-%d)', variables{i}, variables{v}, l);
      end
    end
  end
end
