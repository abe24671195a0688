function test_toolbox_rhat()
  % Rank-normalised split-R-hat and bulk and tail ESS across chains
  % (tvp_rhat_ess) and their place in tvp_diagnostics: against numbers
  % worked out independently for tiny chains and against a loop-by-loop
  % reading of the formulas; chains that agree, chains that do not (the
  % faults it must catch), AR(1) chains of known ESS, draws without a
  % variance; the diagnostics of a run, flags and labels.
  check_hand_examples();
  check_against_loops();
  check_agreeing_and_disagreeing_chains();
  check_ar1_ess();
  check_degenerate_draws();
  check_diagnostics_layout();
  check_labels();
  check_us_run();
end

function check_hand_examples()
  % Expected values from a separate straightforward computation in double
  % precision (ranks by counting, the normal quantile of a library other
  % than erfinv, autocovariances by direct sums). Case 1: 2 chains of 7,
  % so each split drops the middle draw (1.2 and 1.8), 0.7 a tie across
  % chains; its tail ESS is at the floor tau = 1/log10(12). Case 2: 2 of 6.
  % Case 3: one chain 1..12, a trend that the split halves show.
  cases = {
    [0.3 1.2 -0.5 1.2 2.0 0.1 0.7; 1.5 2.2 0.7 1.8 3.1 2.6 1.1]',  1.20580983033056, 10.3189224637056, 12.9501749525715
    [0.3 1.2 -0.5 1.4 2.0 0.1; 1.5 2.2 0.7 3.1 2.6 1.1]',          1.16235154991009, 10.6609611412858, 12.9501749525715
    (1:12)',                                                       2.09576548421524, 1.41249935378905, 12.8571428571429
  };
  for k = 1:rows(cases)
    [r, eb, et] = tvp_rhat_ess(cases{k, 1});
    got = [r eb et];
    want = [cases{k, 2:4}];
    if any(abs(got - want) > 1e-12 * want)
      error('rhat:hand', 'case %d: rhat, bulk and tail ESS %s, expected %s', k, mat2str(got, 15), ...
            mat2str(want, 15));
    end
  end
end

function check_against_loops()
  % Shapes that exercise the splitting (odd S), ties, one chain and
  % several scalars at once, against the formulas written out with loops.
  rng(31);
  cases = {
    % draws                                   what it exercises
    randn(9, 3),                              'odd S, 3 chains'
    round(2 * randn(20, 2)),                  'many ties'
    randn(16, 1),                             'one chain'
    cat(3, randn(11, 2), exp(randn(11, 2))),  'two scalars at once'
  };
  for k = 1:rows(cases)
    x = cases{k, 1};
    [r, eb, et] = tvp_rhat_ess(x);
    for j = 1:size(x, 3)
      [wr, web, wet] = loop_rhat_ess(x(:, :, j));
      got = [r(j) eb(j) et(j)];
      want = [wr web wet];
      if any(abs(got - want) > 1e-10 * abs(want))
        error('rhat:loops', '%s, scalar %d: %s, expected %s', cases{k, 2}, j, mat2str(got, 12), ...
              mat2str(want, 12));
      end
    end
  end
end

function [r, eb, et] = loop_rhat_ess(x)
  [S, C] = size(x);
  halves = split_loops(x);
  flat = x(:);
  r = max(rhat_loops(ranks_loops(halves)), rhat_loops(ranks_loops(split_loops(abs(x - median(flat))))));
  eb = ess_loops(ranks_loops(halves));
  q = tvp_quantiles(flat, [0.05 0.95]);
  et = min(ess_loops(split_loops(double(x <= q(1)))), ess_loops(split_loops(double(x <= q(2)))));
end

function h = split_loops(x)
  [S, C] = size(x);
  N = floor(S / 2);
  h = zeros(N, 2 * C);
  for c = 1:C
    h(:, 2 * c - 1) = x(1:N, c);
    h(:, 2 * c) = x(S - N + 1:S, c);
  end
end

function z = ranks_loops(h)
  S = numel(h);
  z = zeros(size(h));
  for i = 1:S
    r = sum(h(:) < h(i)) + (sum(h(:) == h(i)) + 1) / 2;
    z(i) = sqrt(2) * erfinv(2 * (r - 3 / 8) / (S + 1 / 4) - 1);
  end
end

function [W, vp, s2, m] = moments_loops(h)
  [N, M] = size(h);
  m = zeros(1, M);
  s2 = zeros(1, M);
  for c = 1:M
    m(c) = sum(h(:, c)) / N;
    s2(c) = sum((h(:, c) - m(c)) .^ 2) / (N - 1);
  end
  W = sum(s2) / M;
  vp = (N - 1) / N * W + sum((m - sum(m) / M) .^ 2) / (M - 1);
end

function r = rhat_loops(h)
  [W, vp] = moments_loops(h);
  r = sqrt(vp / W);
end

function e = ess_loops(h)
  [N, M] = size(h);
  [W, vp, s2, m] = moments_loops(h);
  rho = zeros(N, 1);
  for t = 0:N - 1
    a = 0;
    for c = 1:M
      lagged = 0;
      for i = 1:N - t
        lagged = lagged + (h(i, c) - m(c)) * (h(i + t, c) - m(c));
      end
      a = a + lagged / (N - 1);              % s_c^2 times the lag-t autocorrelation
    end
    rho(t + 1) = 1 - (W - a / M) / vp;
  end
  rho(1) = 1;
  total = 0;
  previous = Inf;
  for k = 0:floor(N / 2) - 1
    P = min(rho(2 * k + 1) + rho(2 * k + 2), previous);
    if P <= 0
      break;
    end
    total = total + P;
    previous = P;
  end
  e = N * M / max(-1 + 2 * total, 1 / log10(N * M));
end

function check_agreeing_and_disagreeing_chains()
  % 4 chains of 2000 unless said. Independent normal draws: R-hat below
  % 1.01, bulk and tail ESS within 20% of the 8000 draws. The faults: one
  % chain moved by one standard deviation (the rank-normalised R-hat), one
  % chain three times as wide (only the folded R-hat sees it), one chain
  % drifting (its halves disagree, even with a chain alone).
  rng(41);
  S = 2000;
  iid = randn(S, 4);
  moved = iid;
  moved(:, 2) = moved(:, 2) + 1;
  wide = iid;
  wide(:, 3) = 3 * wide(:, 3);
  drifting = iid(:, 1) + linspace(0, 1, S)';
  cases = {
    % draws      rhat range       what
    iid,         [0.99 1.01],     'independent chains'
    moved,       [1.05 Inf],      'a chain moved'
    wide,        [1.05 Inf],      'a chain of another spread'
    drifting,    [1.02 Inf],      'one drifting chain'
  };
  for k = 1:rows(cases)
    r = tvp_rhat_ess(cases{k, 1});
    if ~(r >= cases{k, 2}(1) && r <= cases{k, 2}(2))
      error('rhat:chains', '%s: R-hat %.4f outside %s', cases{k, 3}, r, mat2str(cases{k, 2}));
    end
  end
  [~, eb, et] = tvp_rhat_ess(iid);
  if abs(eb / (4 * S) - 1) > 0.2 || abs(et / (4 * S) - 1) > 0.2
    error('rhat:iidEss', 'independent draws: bulk ESS %.0f, tail ESS %.0f of %d draws', eb, et, 4 * S);
  end
  % The split R-hat without rank normalisation nor folding would pass the
  % wide chain: the check above is the folded one's.
  z = iid;
  z(:, 3) = 3 * z(:, 3);
  if rhat_loops(split_loops(z)) > 1.01
    error('rhat:foldedOnly', 'the wide chain was meant to pass the plain split R-hat');
  end
end

function check_ar1_ess()
  % AR(1) chains with coefficient phi: ESS S*(1 - phi)/(1 + phi) of S
  % draws in all (4 chains of 5000); the bulk ESS within 20%.
  rng(43);
  S = 5000;
  C = 4;
  for phi = [0.5 0.9 -0.5]
    e = randn(S, C);
    x = zeros(S, C);
    x(1, :) = e(1, :) / sqrt(1 - phi ^ 2);
    for t = 2:S
      x(t, :) = phi * x(t - 1, :) + e(t, :);
    end
    [r, eb] = tvp_rhat_ess(x);
    want = C * S * (1 - phi) / (1 + phi);
    if abs(eb / want - 1) > 0.2 || r > 1.01
      error('rhat:ar1', 'phi = %g: bulk ESS %.0f, expected %.0f within 20%% (R-hat %.4f)', phi, eb, want, r);
    end
  end
end

function check_degenerate_draws()
  % Cauchy draws have no mean: the ranks still give a finite R-hat near 1
  % and a bulk ESS near the draws (the plain R-hat would wander). A scalar
  % that never varies, a draw that is not finite, fewer than 4 draws a
  % chain: NaN. Not a real array: an error.
  rng(47);
  cauchy = tan(pi * (rand(2000, 4) - 0.5));
  [r, eb, et] = tvp_rhat_ess(cauchy);
  if ~(isfinite(r) && r < 1.01 && abs(eb / 8000 - 1) < 0.2 && isfinite(et))
    error('rhat:cauchy', 'Cauchy draws: R-hat %.4f, bulk ESS %.0f, tail ESS %.0f', r, eb, et);
  end
  broken = randn(20, 2);
  broken(7, 2) = Inf;
  cases = {
    ones(20, 2),      'a constant'
    broken,           'an infinite draw'
    randn(3, 4),      'three draws a chain'
  };
  for k = 1:rows(cases)
    [r, eb, et] = tvp_rhat_ess(cat(3, cases{k, 1}, randn(size(cases{k, 1}))));
    if ~all(isnan([r(1) eb(1) et(1)])) || (size(cases{k, 1}, 1) >= 4 && ~all(isfinite([r(2) eb(2) et(2)])))
      error('rhat:degenerate', '%s: %s (expected NaN, and the scalar beside it unaffected)', cases{k, 2}, ...
            mat2str([r; eb; et], 4));
    end
  end
  expect_error('tvp_rhat_ess:badDraws', @tvp_rhat_ess, 'abc');
  expect_error('tvp_rhat_ess:badDraws', @tvp_rhat_ess, complex(randn(8, 2), 1));
end

function check_diagnostics_layout()
  % A post struct made by hand: 2 chains of 3000 independent draws of
  % beta (K = 6, T = 3), chain 2's draws the second block along the draw
  % index, with beta(3,2) of chain 2 moved: that element alone is flagged,
  % labelled by name and date, and each element's R-hat is tvp_rhat_ess of
  % its two blocks.
  rng(53);
  S = 3000;
  post.d = struct('n', 2, 'p', 1, 'K', 6, 'T', 3);
  post.names = {'u', 'v'};
  post.dates = [2001; 2001.25; 2001.5];
  post.kept = 2 * S;
  post.chains = 2;
  post.beta = randn(6, 3, 2 * S);
  post.beta(3, 2, S + 1:end) = post.beta(3, 2, S + 1:end) + 1;
  post.W = exp(randn(2, 2 * S));
  dg = tvp_diagnostics(post, 'print', false);
  names = tvp_coefficient_names(2, 1, {'u', 'v'});
  if dg.flagged ~= 1 || numel(dg.worst) ~= 1 || ~strcmp(dg.worst(1).quantity, 'beta') || ...
     dg.worst(1).index ~= sub2ind([6 3], 3, 2) || ...
     ~strcmp(dg.worst(1).label, sprintf('beta(3,2) %s, 2001.25', names{3}))
    error('diagnostics:flag', 'expected beta(3,2) alone flagged, got %d flagged, first %s', dg.flagged, ...
          disp_first(dg.worst));
  end
  want = tvp_rhat_ess(reshape(post.beta(3, 2, :), S, 2));
  [~, wb, wt] = tvp_rhat_ess(reshape(post.W(2, :), S, 2));
  if dg.rhat.beta(3, 2) ~= want || dg.ess_bulk.W(2) ~= wb || dg.ess_tail.W(2) ~= wt || ...
     ~isequal(size(dg.rhat.beta), [6 3]) || ~isequal(size(dg.ess_tail.W), [2 1]) || dg.chains ~= 2
    error('diagnostics:blocks', 'the R-hat and ESS are not those of the chains'' blocks');
  end
  % What the table says: the flagged element by name; none flagged; too
  % few draws (3 a chain) for any R-hat.
  agreeing = post;
  agreeing.beta(3, 2, S + 1:end) = agreeing.beta(3, 2, S + 1:end) - 1;
  short = struct('kept', 6, 'chains', 2, 'beta', randn(2, 3, 6));
  cases = {
    post,      {'1 element(s) have an R-hat above 1.01', names{3}}
    agreeing,  {'No element has an R-hat above 1.01'}
    short,     {'No element has an R-hat: that needs 4 draws a chain'}
  };
  for k = 1:rows(cases)
    text = evalc('tvp_diagnostics(cases{k, 1});');
    if ~all(cellfun(@(want) ~isempty(strfind(text, want)), cases{k, 2}))
      error('diagnostics:print', 'case %d: expected %s in:\n%s', k, strjoin(cases{k, 2}, ' and '), text);
    end
  end
end

function check_labels()
  % The worst elements by name, largest R-hat first: a quantity with one
  % draw per period (A_t) gets its period's date, a column quantity (W)
  % its variable. Moves of 3, 2 and 1 standard deviations order them.
  rng(59);
  S = 1000;
  post = struct('kept', 2 * S, 'chains', 2, 'd', struct('n', 2, 'p', 1), 'names', {{'u', 'v'}}, ...
                'dates', [2000; 2000.25; 2000.5]);
  post.A = randn(2, 2, 3, 2 * S);
  post.beta = randn(6, 3, 2 * S);
  post.W = randn(2, 2 * S);
  post.A(2, 1, 3, S + 1:end) = post.A(2, 1, 3, S + 1:end) + 3;
  post.beta(4, 3, S + 1:end) = post.beta(4, 3, S + 1:end) + 2;
  post.W(2, S + 1:end) = post.W(2, S + 1:end) + 1;
  dg = tvp_diagnostics(post, 'print', false, 'worst', 3);
  want = {'A(2,1,3) v, u, 2000.5'; 'beta(4,3) v: intercept, 2000.5'; 'W(2) v'};
  if ~isequal({dg.worst.label}', want)
    error('diagnostics:labels', 'worst elements %s, expected %s', strjoin({dg.worst.label}, '; '), ...
          strjoin(want', '; '));
  end
end

function s = disp_first(w)
  if isempty(w)
    s = 'none';
  else
    s = w(1).label;
  end
end

function check_us_run()
  % Two short chains of the compiled engine on the US data: every element
  % that varies gets a finite R-hat no smaller than the split chains allow
  % (sqrt((N - 1)/N)) and ESS in (0, M*N*log10(M*N)]; the fixed elements of
  % A get NaN; the count and the worst few agree with the arrays; and the
  % same run with chain 2 replaced by chain 1 moved has every coefficient
  % flagged.
  ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  post = tvp_var(data, 2, 'sweeps', 500, 'burnin', 100, 'every', 0, 'chains', 2, 'seed', 5, ...
                 'dates', ds.dates(2:end), 'names', {'infl', 'unemp', 'tbilrate'});
  dg = tvp_diagnostics(post, 'print', false);
  S = post.kept / 2;
  N = floor(S / 2);
  names = fieldnames(dg.rhat);
  if ~isequal(sort(names), sort(fieldnames(dg.ineff))) || ~isequal(size(dg.rhat.beta), [21 160]) || ...
     ~isequal(size(dg.ess_bulk.A), [3 3]) || ~isequal(size(dg.ess_tail.W), [3 1])
    error('us:fields', 'the new diagnostics do not cover the stored quantities');
  end
  fixed = ~tril(true(3), -1);
  count = 0;
  for k = 1:numel(names)
    r = dg.rhat.(names{k});
    e = [dg.ess_bulk.(names{k})(:); dg.ess_tail.(names{k})(:)];
    varies = true(size(r));
    if strcmp(names{k}, 'A')
      varies = ~fixed;
      if ~all(isnan(r(fixed))) || ~all(isnan(dg.ess_bulk.A(fixed)))
        error('us:fixedA', 'the fixed elements of A do not get NaN');
      end
    end
    e = e([varies(:); varies(:)]);
    if ~all(isfinite(r(varies))) || any(r(varies) < sqrt((N - 1) / N) - 1e-12) || ...
       ~all(e > 0 & e <= 4 * N * log10(4 * N))
      error('us:range', '%s: R-hat or ESS out of range', names{k});
    end
    count = count + sum(r(varies) > 1.01);
  end
  worst = [dg.worst.rhat];
  if dg.flagged ~= count || numel(dg.worst) ~= min(5, count) || any(diff(worst) > 0) || ...
     (count > 0 && dg.worst(1).rhat ~= max(cellfun(@(q) max(dg.rhat.(q)(:)), names)))
    error('us:flags', 'flagged %d, counted %d; the worst list does not match', dg.flagged, count);
  end
  for j = 1:numel(dg.worst)
    if dg.rhat.(dg.worst(j).quantity)(dg.worst(j).index) ~= dg.worst(j).rhat || isempty(dg.worst(j).label)
      error('us:worst', 'worst element %d is not the one it names', j);
    end
  end
  moved = post;
  b = post.beta(:, :, 1:S);
  spread = std(reshape(b, [], S), 0, 2);
  moved.beta(:, :, S + 1:end) = b + 10 * reshape(spread, 21, 160);
  dm = tvp_diagnostics(moved, 'print', false);
  if ~all(dm.rhat.beta(:) > 1.5)
    error('us:moved', 'a chain moved by 10 standard deviations is not flagged everywhere');
  end
end
