function res = joint_check(model, settings, R, m, level, seed)
  % A joint-distribution test of a sampler ("getting it right", Geweke
  % 2004), in R independent chains of Geweke's successive-conditional
  % simulator:
  %   theta ~ prior, y ~ p(y | theta)                 (the start: the joint)
  %   m times: theta <- one sweep given y, y ~ p(y | theta)
  % A sweep that keeps p(theta | y) invariant keeps the joint invariant, so
  % every chain ends at a draw of the prior again, and for each test
  % function g the difference g(end) - g(start) has mean 0. The chains are
  % independent, so the z statistic of the R differences' mean is normal in
  % the limit with no correction for autocorrelation; the paired difference
  % removes most of g's prior variance, and the m steps let a faulty step
  % move the chain further from the prior than one sweep would.
  %
  % model: prior (the sampler's), draw_prior() and simulate(theta) (from
  % Octave's own generator, independent of the sampler's code and stream),
  % g(theta) -> vector, names. settings: TVP_VAR_SETTINGS, possibly with a
  % step replaced. level: the two-sided level of each statistic (the caller
  % splits the family-wise level over them). seed: of Octave's generator
  % and of quorvel's stream.
  %
  % res: z (one per g), names, threshold, failed (the names with |z| above
  % it), passed.
  rng(seed);
  tvp_normals(1, 1, seed);
  G = numel(model.names);
  diffs = zeros(R, G);
  for r = 1:R
    theta = model.draw_prior();
    d = model.simulate(theta);
    g0 = model.g(theta);
    for s = 1:m
      theta = tvp_var_sweep(theta, d, model.prior, settings);
      d = model.simulate(theta);
    end
    diffs(r, :) = model.g(theta) - g0;
  end
  res.z = mean(diffs, 1) ./ (std(diffs, 0, 1) / sqrt(R));
  res.names = model.names;
  res.threshold = sqrt(2) * erfcinv(level);
  res.failed = model.names(~(abs(res.z) < res.threshold));
  res.passed = isempty(res.failed);
end
