function [rhat, ess_bulk, ess_tail] = tvp_rhat_ess(draws)
%TVP_RHAT_ESS  Rank-normalised split-R-hat, bulk and tail ESS across chains.
%   [rhat, ess_bulk, ess_tail] = tvp_rhat_ess(draws)
%
%   draws is S x C (S draws in sweep order of each of C chains of one
%   scalar) or S x C x m (m scalars at once); the outputs are 1 x m. The
%   measures are those of A. Vehtari, A. Gelman, D. Simpson, B. Carpenter
%   and P.-C. Buerkner (2021), "Rank-normalization, folding, and
%   localization: an improved R-hat for assessing convergence of MCMC",
%   Bayesian Analysis 16, 667-718:
%
%   - Each chain is split into its first and second half (with S odd, the
%     middle draw is left out): M = 2C chains of N = floor(S/2) draws.
%   - Rank normalisation: the fractional rank r of each draw among all
%     M*N (ties get the mean of their ranks), z = Phi^-1((r - 3/8)/(M*N + 1/4)).
%   - R-hat of M chains of N: sqrt(var+/W), W the mean of the chains'
%     variances s_m^2 (divisor N - 1), B/N the variance of the chains' means
%     (divisor M - 1), var+ = (N - 1)/N*W + B/N. rhat is the larger of the
%     R-hat of the rank-normalised split chains and that of the folded
%     draws |x - median(x)|, rank-normalised and split likewise: the first
%     sees chains in different places, the second chains of different
%     spread.
%   - ESS of M chains of N: rho_t = 1 - (W - mean_m(s_m^2*rho_tm))/var+,
%     rho_tm chain m's autocorrelation at lag t (its autocovariance with
%     divisor N over its variance with divisor N); tau = -1 + 2*sum_k P_k
%     over Geyer's initial monotone sequence of the pairs
%     P_k = rho_2k + rho_2k+1 (summed up to the first pair that is not
%     positive, each made no larger than the one before), ESS = M*N/tau,
%     tau held at 1/log10(M*N) or more (an antithetic chain's ESS may pass
%     M*N, but not by more than that).
%   - ess_bulk: the ESS of the rank-normalised split chains. ess_tail: the
%     smaller ESS of the split indicator chains I(x <= q05), I(x <= q95),
%     the 5% and 95% quantiles of all S*C draws (TVP_QUANTILES); an
%     indicator that is the same in every split chain (ties at the
%     quantile) is left out.
%
%   Ranks make rhat and ess_bulk finite even for draws without a mean or
%   variance (Cauchy). A scalar that never varies, or any draw that is not
%   finite, gives NaN; so does S < 4. R-hat near 1 means the split chains
%   agree; above 1.01 they do not yet sample one distribution.
%
%   See also TVP_DIAGNOSTICS, TVP_INEFF.

  if ~isnumeric(draws) || ~isreal(draws) || ndims(draws) > 3
    error('tvp_rhat_ess:badDraws', 'draws must be a real S x C or S x C x m array');
  end
  [S, C, m] = size(draws);
  rhat = NaN(1, m);
  ess_bulk = rhat;
  ess_tail = rhat;
  if S < 4 || C < 1
    return;
  end
  N = floor(S / 2);
  x = reshape(double(draws), S, C * m);
  ok = all(isfinite(x), 1) & (max(x, [], 1) > min(x, [], 1));
  ok = all(reshape(ok, C, m), 1);
  if ~any(ok)
    return;
  end
  x = reshape(x, S, C, m);
  x = x(:, :, ok);
  k = sum(ok);
  split = @(v) reshape(cat(1, reshape(v(1:N, :, :), N, 1, C, k), ...
                              reshape(v(S - N + 1:S, :, :), N, 1, C, k)), N, 2 * C, k);
  % (split chain 2c - 1 is chain c's first half, 2c its second)
  z = rank_normal(split(x));
  q = tvp_quantiles(reshape(x, S * C, k), [0.05 0.5 0.95], 1);  % (its 0.5 is the median)
  folded = rank_normal(split(abs(bsxfun(@minus, x, reshape(q(2, :), 1, 1, k)))));
  rhat(ok) = max(split_rhat(z), split_rhat(folded));
  ess_bulk(ok) = ess_of(z);
  low = double(bsxfun(@le, x, reshape(q(1, :), 1, 1, k)));
  high = double(bsxfun(@le, x, reshape(q(3, :), 1, 1, k)));
  ess_tail(ok) = min(ess_of(split(low)), ess_of(split(high)));
end

function z = rank_normal(v)
  % v is N x M x k; ranks over the N*M draws of each of the k scalars.
  [N, M, k] = size(v);
  S = N * M;
  v = reshape(v, S, k);
  [sorted, order] = sort(v, 1);
  position = repmat((1:S)', 1, k);
  starts = [true(1, k); diff(sorted, 1, 1) ~= 0];
  ends = [starts(2:end, :); true(1, k)];
  first = cummax(position .* starts, 1);                   % first position of each run of ties
  last = position;
  last(~ends) = Inf;
  last = flipud(cummin(flipud(last), 1));                  % its last position
  r = zeros(S, k);
  r(order + repmat(S * (0:k - 1), S, 1)) = (first + last) / 2;
  p = (r - 3 / 8) / (S + 1 / 4);
  z = reshape(sqrt(2) * erfinv(2 * p - 1), N, M, k);
end

function [W, varplus, s2] = variances(v)
  % v is N x M x k: W, var+ (1 x k) and the chains' variances s2 (M x k).
  [N, M, k] = size(v);
  s2 = reshape(var(v, 0, 1), M, k);
  W = mean(s2, 1);
  means = reshape(mean(v, 1), M, k);
  varplus = (N - 1) / N * W + var(means, 0, 1);          % B/N is the variance of the means
end

function r = split_rhat(v)
  [W, varplus] = variances(v);
  r = sqrt(varplus ./ W);
  r(~(varplus > 0)) = NaN;
end

function e = ess_of(v)
  [N, M, k] = size(v);
  [W, varplus] = variances(v);
  c = bsxfun(@minus, v, mean(v, 1));
  nfft = fft_length(2 * N);              % padded against wrap-around
  e = NaN(1, k);
  block = max(1, floor(2 ^ 22 / (nfft * M)));             % scalars per FFT, bounding its storage
  for b0 = 1:block:k
    cols = b0:min(k, b0 + block - 1);
    f = fft(reshape(c(:, :, cols), N, []), nfft);
    acov = real(ifft(real(f) .^ 2 + imag(f) .^ 2));
    acov = reshape(acov(1:N, :) / (N - 1), N, M, numel(cols)); % s_m^2 * rho_tm
    rho = 1 - bsxfun(@rdivide, bsxfun(@minus, W(cols), reshape(mean(acov, 2), N, [])), varplus(cols));
    rho(1, :) = 1;
    pairs = floor(N / 2);
    P = rho(1:2:2 * pairs, :) + rho(2:2:2 * pairs, :);
    positive = cumprod(double(P > 0), 1);                  % up to the first pair that is not positive
    tau = -1 + 2 * sum(cummin(P, 1) .* positive, 1);
    tau = max(tau, 1 / log10(N * M));
    e(cols) = N * M ./ tau;
  end
  e(~(varplus > 0)) = NaN;
end

function n = fft_length(least)
  % The smallest 2^a*3^b*5^c >= least: FFTs of such lengths are fast, and
  % they pad less than the next power of 2.
  n = 2 ^ nextpow2(least);
  for three = [1 3 9 27 81]
    for five = [1 5 25 125 625]
      m = three * five;
      if m < least
        m = m * 2 ^ nextpow2(least / m);
      end
      n = min(n, m);
    end
  end
end
