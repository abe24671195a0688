function test_toolbox_engines()
  % The two engines of tvp_var against each other on the shipped US data
  % (n = 3, p = 2, T = 160, both models, stochastic volatility with a
  % drifting Q, 'coefficient_sv', and 'sv' with drifting A_t): the
  % posterior means of scalar
  % functionals of the draws must agree within Monte Carlo error, and the
  % post structs must have the same fields, sizes and downstream use.
  %
  % The statistic of functional g: z = (m_c - m_m) / sqrt(v_c/ess_c +
  % v_m/ess_m), with m the mean of g over an engine's kept draws, v their
  % variance and ess their effective sample size (tvp_ineff, Geyer's initial
  % monotone sequence; for a run of several chains the sum of the chains'
  % ESS, or the bulk ESS across them (tvp_rhat_ess) where that is smaller:
  % chains in different places are Monte Carlo error that no chain sees).
  % The runs are independent, so z is close to normal when the ESS are
  % well estimated.
  %
  % With a drifting Q the log v_k and the paths they drive wander slowly
  % under the training prior's logv_var = 4 (on this data the split-R-hat
  % of log v_k over 4 chains of 2200 sweeps reaches 2.5): the run uses a
  % prior of log v_0 and Wv closer to the data (logv_var 0.25, nu_Wv 20),
  % both engines run several chains, the m-code engine two, and stores
  % log v_0 and Wv but not the K x T paths of log v. Every functional of
  % the four runs is tested at |z| < 4 (two-sided 6.3e-5 each, 18 + 15 +
  % 30 + 30 = 93 functionals: a family-wise false alarm of at most 5.9e-3
  % for normal z; the ESS estimates of runs this
  % short add some slack, which is why the level is not tighter). The seeds
  % are fixed, so the verdict is too. A sampler that draws from another
  % posterior (a wrong step of either engine) moves some means by many
  % standard errors.
  ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
  data = [ds.infl ds.unemp ds.tbilrate];
  data = data(2:end, :);
  drifting_prior = struct('logv_var', 0.25, 'nu_Wv', 20);
  drifting_store = {'beta', 'beta0', 'A', 'logh', 'logh0', 'W', 'logv0', 'Wv'};
  % The compiled run with drifting A_t is thinned: its draws are many and
  % correlated, and the diagnostics of check_same_outputs take time in
  % proportion to the draws kept.
  runs = {
    % model          drifting Q  drifting A_t  sweeps (m-code, compiled; per chain)  burn-in  chains (m-code, compiled)  thin (compiled)
    'sv',            false,      false,        1600, 2500,                           300,     1, 4,                      1
    'homoskedastic', false,      false,        1000, 1500,                           200,     1, 4,                      1
    'sv',            true,       false,        1300, 2500,                           300,     2, 4,                      1
    'sv',            false,      true,         1600, 2500,                           300,     1, 4,                      4
  };
  for r = 1:rows(runs)
    [model, drifting, drifting_A, sweeps_m, sweeps_c, burnin, chains_m, chains, thin] = runs{r, :};
    options = {'model', model, 'drifting_A', drifting_A, 'burnin', burnin, 'seed', 5, 'every', 0};
    if drifting
      options = [options, {'coefficient_sv', true, 'prior', drifting_prior, 'store', drifting_store}];
    end
    m = tvp_var(data, 2, options{:}, 'engine', 'mcode', 'chains', chains_m, 'sweeps', sweeps_m);
    c = tvp_var(data, 2, options{:}, 'engine', 'compiled', 'chains', chains, 'sweeps', sweeps_c, 'thin', thin);
    if drifting
      model = [model ', drifting Q'];
    end
    if drifting_A
      model = [model ', drifting A_t'];
    end
    check_same_outputs(m, c, chains, ~drifting);
    [names, gm] = functionals(m);
    [~, gc] = functionals(c);
    em = effective_size(gm, chains_m);
    ec = effective_size(gc, chains);
    z = (mean(gc) - mean(gm)) ./ sqrt(var(gc) ./ ec + var(gm) ./ em);
    printf('%s: z =%s\n', model, sprintf(' %.2f', z));
    bad = find(~(abs(z) < 4));
    if ~isempty(bad)
      error('engines:means', '%s: the engines'' posterior means differ in %s (z = %s)', model, ...
            strjoin(names(bad), ', '), mat2str(z(bad), 3));
    end
  end
end

function ess = effective_size(g, chains)
  % The ESS of each column of g (draws of `chains` chains one after
  % another): tvp_ineff's, summed over the chains, or the bulk ESS across
  % them where that is smaller.
  N = size(g, 1) / chains;
  ess = zeros(1, columns(g));
  for k = 1:chains
    [~, e] = tvp_ineff(g((k - 1) * N + (1:N), :));
    ess = ess + e;
  end
  if chains > 1
    [~, bulk] = tvp_rhat_ess(reshape(g, N, chains, []));
    ess = min(ess, bulk(:)');
  end
end

function [names, g] = functionals(post)
  % Columns of scalar functionals, one row per kept draw: the period means
  % of each equation's own first-lag coefficient and of its intercept, the
  % coefficients at the middle period, and for 'sv' the period means of log
  % h_i, A's free elements and log W_i (with drifting A_t, A_t's at four
  % dates, and the log of S's diagonal); else Sigma's distinct elements;
  % for a drifting Q, of each equation's own first lag and intercept log
  % v_k0 and log Wv_k.
  K = post.d.K; k = post.d.k; n = post.d.n; T = post.d.T;
  N = size(post.beta, 3);
  names = {};
  g = zeros(N, 0);
  for i = 1:n
    own = (i - 1) * k + 1 + i;              % equation i's coefficient on y_i at lag 1
    g(:, end + 1) = reshape(mean(post.beta(own, :, :), 2), N, 1);
    names{end + 1} = sprintf('mean beta(%d)', own);
    g(:, end + 1) = reshape(mean(post.beta((i - 1) * k + 1, :, :), 2), N, 1);
    names{end + 1} = sprintf('mean intercept %d', i);
    g(:, end + 1) = reshape(post.beta(own, round(T / 2), :), N, 1);
    names{end + 1} = sprintf('beta(%d) at T/2', own);
  end
  if isfield(post, 'A')
    for i = 1:n
      g(:, end + 1) = reshape(mean(post.logh(i, :, :), 2), N, 1);
      names{end + 1} = sprintf('mean log h_%d', i);
      g(:, end + 1) = log(post.W(i, :))';
      names{end + 1} = sprintf('log W_%d', i);
    end
    drifting = isfield(post, 'S');
    for i = 2:n
      for j = 1:i - 1
        if drifting
          for t = round(T * [0.25 0.5 0.75 1])
            g(:, end + 1) = reshape(post.A(i, j, t, :), N, 1);
            names{end + 1} = sprintf('A_%d(%d,%d)', t, i, j);
          end
        else
          g(:, end + 1) = reshape(post.A(i, j, :), N, 1);
          names{end + 1} = sprintf('A(%d,%d)', i, j);
        end
      end
    end
    if drifting                           % S_1 (1 x 1), S_2 (2 x 2): the diagonal at 1, 2 and 5
      for e = [1 2 5]
        g(:, end + 1) = log(post.S(e, :))';
        names{end + 1} = sprintf('log S(%d)', e);
      end
    end
  else
    for i = 1:n
      for j = 1:i
        g(:, end + 1) = reshape(post.Sigma(i, j, :), N, 1);
        names{end + 1} = sprintf('Sigma(%d,%d)', i, j);
      end
    end
  end
  if isfield(post, 'logv0')
    for i = 1:n
      for kk = [(i - 1) * k + 1 + i, (i - 1) * k + 1]
        g(:, end + 1) = reshape(post.logv0(kk, :), N, 1);
        names{end + 1} = sprintf('log v0_%d', kk);
        g(:, end + 1) = log(post.Wv(kk, :))';
        names{end + 1} = sprintf('log Wv_%d', kk);
      end
    end
  end
end

function check_same_outputs(m, c, chains, downstream)
  % The same fields, of the same sizes but for the draw count; the chains
  % follow each other along the draw index; downstream runs on both (for
  % the runs of a constant Q: tvp_irf and tvp_diagnostics read the same
  % fields of a drifting Q's post, and take most of a run's time here).
  drop = {'seconds', 'kept', 'sweeps', 'jitter_periods', 'jitter_max', 'engine', 'chains'};
  if ~isequal(sort(fieldnames(m)), sort(fieldnames(c)))
    error('engines:fields', 'the engines'' post structs have other fields');
  end
  for f = setdiff(fieldnames(m)', [drop, {'d', 'prior', 'settings', 'dates', 'names'}])
    sm = size(m.(f{1}));
    sc = size(c.(f{1}));
    if ~isequal(sm(1:end - 1), sc(1:end - 1)) || sc(end) ~= c.kept || sm(end) ~= m.kept
      error('engines:sizes', '%s: sizes %s and %s', f{1}, mat2str(sm), mat2str(sc));
    end
  end
  if c.chains ~= chains || ~strcmp(c.engine, 'compiled') || ~strcmp(m.engine, 'mcode')
    error('engines:bookkeeping', 'chains or engine not recorded');
  end
  for post = tvp_ifelse(downstream, {m, c}, {})
    irf = tvp_irf(post{1}, post{1}.dates(80), 4);
    dg = tvp_diagnostics(post{1}, 'print', false);
    if ~all(isfinite(irf.median(:))) || ~isfield(dg.ineff, 'beta')
      error('engines:downstream', 'the impulse responses or the diagnostics fail on the %s engine', ...
            post{1}.engine);
    end
  end
end
