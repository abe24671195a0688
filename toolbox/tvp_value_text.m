function s = tvp_value_text(x)
%TVP_VALUE_TEXT  A short text of a value for an error message.
%   s = tvp_value_text(x)
%
%   A real scalar as a number ('%g'), anything else by its size and class
%   ('a 200 × 3 double', 'a 1 × 1 complex double'): a message never holds a whole large value.
%
%   See also TVP_CHECK_DATA.

  if (isnumeric(x) || islogical(x)) && isscalar(x) && isreal(x)
    s = sprintf('%g', x);
  else
    kind = class(x);
    if isnumeric(x) && ~isreal(x)
      kind = ['complex ' kind];
    end
    s = sprintf('a %s %s', tvp_size_text(x), kind);
  end
end

function s = tvp_size_text(x)
  s = strjoin(arrayfun(@(m) sprintf('%d', m), size(x), 'UniformOutput', false), ' × ');
end
