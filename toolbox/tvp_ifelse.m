function v = tvp_ifelse(c, a, b)
%TVP_IFELSE  a when c holds, else b (both are evaluated by the caller).
%   v = tvp_ifelse(c, a, b)
  if c
    v = a;
  else
    v = b;
  end
end
