function v = ifelse(c, a, b)
  % a when c holds, else b (both are evaluated by the caller).
  if c
    v = a;
  else
    v = b;
  end
end
