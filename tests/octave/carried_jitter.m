function E = carried_jitter(k)
  % E0 = single(1e-20) in double, times 10 k times, as the passes carry it
  % (not E0*10^k: that differs in the last bit for some k).
  E = double(single(1e-20));
  for i = 1:k
    E = E * 10;
  end
end
