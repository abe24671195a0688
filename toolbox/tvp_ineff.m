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
  nfft = 2 ^ nextpow2(2 * N);
  % The transforms of a block of columns at a time, so that the working
  % copies hold at most 2^22 complex numbers each whatever m is (all of
  % post.beta's elements at once made copies of nfft x K*T).
  block = max(1, floor(2 ^ 22 / nfft));
  for first = 1:block:m
    cols = first:min(m, first + block - 1);
    xc = bsxfun(@minus, x(:, cols), mean(x(:, cols), 1));
    f = fft(xc, nfft);
    acov = real(ifft(f .* conj(f)));
    acov = acov(1:N, :) / N;
    for c = 1:numel(cols)
      ineff(cols(c)) = geyer(acov(:, c), x(:, cols(c)), N);
    end
  end
  ess = N ./ ineff;
end

function f = geyer(acov, x, N)
  % Geyer's initial monotone sequence estimate of one chain's factor, from
  % its autocovariances acov (lags 0..N-1); NaN for a chain with no
  % variation or a value that is not finite.
  f = NaN;
  if ~(acov(1) > 0) || ~all(isfinite(x))
    return;
  end
  rho = acov / acov(1);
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
  f = max(-1 + 2 * total, 1 / N);
end
