function [ineff, ess] = tvp_ineff(x)
%TVP_INEFF  Inefficiency factors and effective sample sizes of chains.
%   [ineff, ess] = tvp_ineff(x)
%
%   x is N x m: m chains of N draws of one scalar each (column j the draws
%   of quantity j, in sweep order). The inefficiency factor of a chain is
%   1 + 2*sum_(k>=1) rho_k, rho_k its autocorrelation at lag k: the factor
%   by which the chain's draws are worth less than independent ones for
%   estimating a mean, so ess = N/ineff is its effective sample size.
%
%   The sum is estimated by Geyer's initial monotone sequence (C. J. Geyer
%   1992, "Practical Markov chain Monte Carlo", Statistical Science 7,
%   473-483): with Gamma_i = rho_(2i) + rho_(2i+1) (rho_0 = 1), the sum runs
%   over the pairs up to the first that is not positive, each Gamma made no
%   larger than the one before; ineff = -1 + 2*sum Gamma_i. It needs no
%   window width. The autocovariances come from the FFT of the chain,
%   padded against wrap-around. A chain with no variation gets NaN.
%
%   See also TVP_DIAGNOSTICS.

  [N, m] = size(x);
  ineff = NaN(1, m);
  if N < 4
    ess = ineff;
    return;
  end
  xc = bsxfun(@minus, x, mean(x, 1));
  nfft = 2 ^ nextpow2(2 * N);
  f = fft(xc, nfft);
  acov = real(ifft(f .* conj(f)));
  acov = acov(1:N, :) / N;
  for j = 1:m
    if ~(acov(1, j) > 0) || ~all(isfinite(x(:, j)))
      continue;
    end
    rho = acov(:, j) / acov(1, j);
    pairs = floor(N / 2);
    G = rho(1:2:2 * pairs) + rho(2:2:2 * pairs);
    total = 0;
    prev = Inf;
    for i = 1:pairs
      g = min(G(i), prev);
      if g <= 0
        break;
      end
      total = total + g;
      prev = g;
    end
    ineff(j) = max(-1 + 2 * total, 1 / N);
  end
  ess = N ./ ineff;
end
