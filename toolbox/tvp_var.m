function post = tvp_var(data, p, varargin)
%TVP_VAR  Posterior draws of a TVP-VAR from a data matrix and a lag order.
%   post = tvp_var(data, p)
%   post = tvp_var(data, p, 'model', 'sv', 'sweeps', 5000, 'burnin', 1000, ...)
%
%   data is T0 x n, one row per period; p the number of lags. The first
%   p + tau rows are the presample and the training sample of the prior
%   (TVP_TRAINING_PRIOR); the model
%     beta_t = beta_(t-1) + u_t,   u_t ~ N(0, Q)  (or Q_t, 'coefficient_sv')
%     y_t    = Z_t'*beta_t + e_t,  e_t ~ N(0, Sigma_t)
%   is fitted to the rows after them (TVP_VAR_DATA gives the layout of
%   beta_t). Sigma_t = Sigma for 'homoskedastic', inv(A)*diag(h_t)*inv(A)'
%   with random-walk log-volatilities for 'sv' (inv(A_t)*diag(h_t)*inv(A_t)'
%   with 'drifting_A': each free row of A_t a random walk, as in Primiceri
%   2005, with the prior of TVP_TRAINING_PRIOR). Each sweep runs the steps
%   of TVP_VAR_SETTINGS, in one of two engines: 'compiled' (the default),
%   the whole run in the plug-in TVPGIBBS, the path drawn by the simulation
%   smoother (or, with 'path', 'filter', by the filter and QUORVEL); or
%   'mcode', the steps of TVP_VAR_SETTINGS in m-code, the path filtered by
%   TRAMID (VEXLO) and drawn by QUORVEL: the readable reference. The two
%   draw from the same posterior; their draws differ.
%
%   Options (name, value pairs; defaults in brackets):
%     'model'           'sv' or 'homoskedastic' ['sv']
%     'coefficient_sv'  drifting variances of the coefficients' steps [false]
%     'drifting_A'      drifting contemporaneous relations A_t ('sv' only;
%                       both engines) [false]
%     'mixture', 'offset'  see TVP_VAR_SETTINGS [10, 1e-6]
%     'tau'             periods of the training sample [40]
%     'prior'           a struct of options of TVP_TRAINING_PRIOR (k_Q, ...),
%                       or a whole prior struct (one with a field b0), used
%                       as it is, with the model fitted from row
%                       prior.first on [struct()]
%     'sweeps'          sweeps in all, burn-in included [2000]
%     'burnin'          sweeps discarded first [500]
%     'thin'            keep every thin-th sweep after the burn-in [1]
%     'seed'            seed of every deviate of the run [2026]
%     'store'           cell of the quantities to keep, from 'beta', 'beta0',
%                       'Q', 'Sigma', 'A', 'logh', 'W', 'logv', 'logv0', 'Wv',
%                       'S' [all that the model has]; {} keeps none
%     'callback'        a function called as callback(state, j) with the
%                       state of every kept draw j (its fields as above)
%                       [none]; a run with a callback runs the m-code engine
%                       unless 'engine' says otherwise, and the compiled
%                       engine calls it after the run, with the stored
%                       quantities of each kept draw only
%     'every'           a progress line every so many sweeps, with the time
%                       taken and the time to go, and a line at the end of
%                       the burn-in; 0 for none [sweeps/10]
%     'dates', 'names'  the dates of the rows of data and the variables'
%                       names, carried into the output [row numbers, y1..]
%     'engine'          'compiled' or 'mcode' ['compiled'; 'mcode' for a
%                       run with a 'callback']
%     'path'            the compiled engine's draw of the path: 'smoother'
%                       (the simulation smoother) or 'filter' (TRAMID or
%                       VEXLO, then QUORVEL, as the m-code engine draws it,
%                       with QUORVEL's jitter flags counted in
%                       jitter_periods; it keeps the filter's K x K x T
%                       covariances) ['smoother'; the m-code engine always
%                       draws by the filter]
%     'chains'          chains of the run, C [1]: the compiled engine runs
%                       them side by side on the plug-ins' threads
%                       (TVP_THREADS), each from its own stream of (seed,
%                       chain) and the same whatever runs beside it; the
%                       m-code engine runs them one after another, chain c
%                       seeded with seed + c - 1
%
%   Output struct: for each stored quantity its kept draws, the draw index
%   last: beta K x T x N, beta0 K x N, Q K x K x N, Sigma n x n x N, A
%   n x n x N (with 'drifting_A' n x n x T x N, page t A_t), S (with
%   'drifting_A': the blocks S_i packed, TVP_STEP_A_DRIFT) x N, logh
%   n x T x N (log h_it, row i equation i), W n x N, logv K x T x N, logv0
%   K x N, Wv K x N, with N the kept draws of all chains, chain c's the
%   c-th block of N/C. Also d (the data struct of TVP_VAR_DATA), prior,
%   settings, dates (of the T periods), names, kept (N), chains (C), engine,
%   sweeps, seconds, jitter_periods (the m-code engine: periods whose draw
%   needed the jitter; the compiled one: factorisations that needed it;
%   over the run) and jitter_max.
%
%   Every deviate of a chain comes from one stream seeded from 'seed' (the
%   m-code engine: the stream of QUORVEL): the same call gives the same
%   draws to the last bit. The default engine changed from 'mcode' to
%   'compiled' (CHANGELOG), for 'coefficient_sv' too: 'engine', 'mcode'
%   gives the draws of before.
%
%   Errors: tvp_var:swappedArguments, tvp_var:badLag, tvp_var:badData,
%   tvp_var:transposedData (TVP_CHECK_DATA), tvp_var:badSweeps,
%   tvp_var:badSeed, tvp_var:badStore, tvp_var:badOption, tvp_var:badEngine,
%   tvp_var:badChains, those of TVPGIBBS (the compiled engine), and those of
%   TVP_TRAINING_PRIOR and TVP_VAR_DATA. Warnings: tvp_var:fewPeriods when
%   the model has fewer periods than the training sample (the data are
%   mostly spent on the prior), tvp_var:blasThreads (below).
%
%   CPU: the host's BLAS may run each of the many small matrix products of
%   a sweep on all the cores; its threads then spin, for CPU time many
%   times the run's wall time and no gain. For models of this size, start
%   Octave with one BLAS thread (OPENBLAS_NUM_THREADS=1 octave-cli ..., or
%   export OPENBLAS_NUM_THREADS=1 in the shell first); in MATLAB, call
%   maxNumCompThreads(1) before the run. (The plug-ins' own threads are
%   another matter, set by TVP_THREADS.) In Octave, the first run of a session warns
%   (tvp_var:blasThreads) when it finds OpenBLAS loaded with more than one
%   thread; warning('off', 'tvp_var:blasThreads') turns that off.
%
%   Example:
%     ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
%     data = [ds.infl ds.unemp ds.tbilrate];
%     data = data(2:end, :);              % 1959Q1's inflation is a placeholder
%     post = tvp_var(data, 2, 'sweeps', 200, 'burnin', 100, 'every', 0, ...
%                    'dates', ds.dates(2:end), 'names', {'infl', 'unemp', 'tbilrate'});
%
%   See also TVP_IRF, TVP_FORECAST, TVP_FORECAST_STUDY, TVP_INEFF, TVP_US_EXAMPLE,
%   TVP_VAR_SWEEP, TVP_VAR_DEFAULTS, TVPGIBBS.

  if nargin < 2
    p = [];                               % refused by tvp_check_data, by name
  end
  tvp_check_data('tvp_var', data, p);
  opt = tvp_options(tvp_var_defaults(), varargin, 'tvp_var');
  whole = @(x) isscalar(x) && isnumeric(x) && isreal(x) && x == round(x);
  if ~whole(opt.sweeps) || opt.sweeps < 1 || ~whole(opt.burnin) || opt.burnin < 0 || ...
     opt.burnin >= opt.sweeps || ~whole(opt.thin) || opt.thin < 1
    error('tvp_var:badSweeps', ...
          'sweeps must be a whole number above the burn-in (at least 0), thin one of at least 1');
  end
  if ~whole(opt.chains) || opt.chains < 1
    error('tvp_var:badChains', 'chains must be a whole number of at least 1');
  end
  engine = opt.engine;
  if isempty(engine)
    % The m-code engine calls a callback during the run, on states it does
    % not store; the compiled one can only call it afterwards, on the stored
    % draws, so a run with a callback keeps the engine it had.
    engine = tvp_ifelse(~isempty(opt.callback), 'mcode', 'compiled');
  end
  if ~ischar(engine) || ~any(strcmp(engine, {'compiled', 'mcode'}))
    error('tvp_var:badEngine', 'the engine is ''compiled'' or ''mcode''');
  end
  path = opt.path;
  if isempty(path)
    path = tvp_ifelse(strcmp(engine, 'mcode'), 'filter', 'smoother');
  end
  if ~ischar(path) || ~any(strcmp(path, {'smoother', 'filter'})) || ...
     (strcmp(engine, 'mcode') && ~strcmp(path, 'filter'))
    error('tvp_var:badOption', ['''path'' is ''smoother'' or ''filter'' (the compiled engine); ' ...
                                'the m-code engine draws the path by the filter']);
  end
  check_seed(opt.seed);
  warn_of_blas_threads();
  if isempty(opt.every)
    opt.every = max(1, round(opt.sweeps / 10));
  end
  settings = tvp_var_settings('model', opt.model, 'coefficient_sv', opt.coefficient_sv, ...
                              'drifting_A', opt.drifting_A, 'mixture', opt.mixture, 'offset', opt.offset);
  if isfield(opt.prior, 'b0')
    prior = opt.prior;
  else
    prior = tvp_training_prior(data, p, 'tau', opt.tau, opt.prior);
  end
  d = tvp_var_data(data, p, 'first', prior.first, 'dates', opt.dates, 'names', opt.names);
  training = prior.first - p - 1;         % the rows between the presample and period 1
  if d.T < training
    warning('tvp_var:fewPeriods', ...
            ['the model has T = %d periods (rows %d to %d of %d), fewer than the %d of the ' ...
             'training sample: give more rows of data or a shorter ''tau'''], ...
            d.T, d.rows(1), d.rows(end), size(data, 1), training);
  end

  state = tvp_var_start(d, prior, settings);
  available = fieldnames(rmfield(state, {'jitter_periods', 'jitter_max'}));
  if isempty(opt.store) && ~iscell(opt.store)
    store = available;
  else
    store = cellstr(opt.store);
    unknown = setdiff(store, available);
    if ~isempty(unknown)
      error('tvp_var:badStore', 'this model has no %s to store; it has %s', ...
            strjoin(unknown, ', '), strjoin(available', ', '));
    end
  end
  kept = floor((opt.sweeps - opt.burnin) / opt.thin);
  chains = opt.chains;
  shapes = struct();                    % the size of one draw of each stored quantity
  post = struct();
  for k = 1:numel(store)
    one = size(state.(store{k}));
    if one(2) == 1
      one = one(1);                     % a column per draw: m x N, not m x 1 x N
    end
    shapes.(store{k}) = one;
  end

  if opt.every > 0
    fprintf(['TVP-VAR (%s%s): n = %d, p = %d, T = %d periods, K = %d; %d sweeps, %d burn-in, ' ...
             'seed %d%s, %s engine\n'], ...
            settings.model, [tvp_ifelse(settings.coefficient_sv, ', drifting Q', ''), ...
                             tvp_ifelse(settings.drifting_A, ', drifting A_t', '')], d.n, d.p, d.T, ...
            d.K, opt.sweeps, opt.burnin, opt.seed, tvp_ifelse(chains > 1, sprintf(', %d chains', chains), ''), ...
            engine);
  end
  started = tic;
  if strcmp(engine, 'compiled')
    % Chain c's kept draws are c's block along the draw index: the
    % plug-in's E x N x C arrays are already in that order.
    run = struct('model', settings.model, 'mixture', settings.mixture, 'offset', settings.offset, ...
                 'state_covariance', tvp_ifelse(settings.coefficient_sv, 'drifting', 'constant'), ...
                 'path', path, 'sweeps', opt.sweeps, 'burnin', opt.burnin, 'thin', opt.thin, ...
                 'seed', opt.seed, 'chains', chains, 'every', opt.every, 'store', {store}, ...
                 'drifting_A', double(settings.drifting_A));
    draws = tvpgibbs(d.Y, d.Z, prior, run, d.T, d.n, d.p);
    for k = 1:numel(store)
      post.(store{k}) = reshape(draws.(store{k}), [shapes.(store{k}), kept * chains]);
    end
    if ~isempty(opt.callback)
      for j = 1:kept * chains
        one = struct();
        for k = 1:numel(store)
          m = prod(shapes.(store{k}));
          one.(store{k}) = reshape(post.(store{k})(m * (j - 1) + (1:m)), [shapes.(store{k}), 1]);
        end
        opt.callback(one, j);
      end
    end
    state.jitter_periods = sum(draws.jittered);
    state.jitter_max = max(draws.jitter_max);
  else
    for k = 1:numel(store)
      post.(store{k}) = zeros([shapes.(store{k}), kept * chains]);
    end
    start = state;
    jitter_periods = 0;
    jitter_max = 0;
    for c = 1:chains
      [post, state] = run_mcode(post, start, d, prior, settings, opt, store, kept * (c - 1), ...
                                opt.seed + (c - 1), started);
      jitter_periods = jitter_periods + state.jitter_periods;
      jitter_max = max(jitter_max, state.jitter_max);
    end
    state.jitter_periods = jitter_periods;
    state.jitter_max = jitter_max;
  end
  post.seconds = toc(started);
  post.kept = kept * chains;
  post.chains = chains;
  post.engine = engine;
  post.sweeps = opt.sweeps;
  post.jitter_periods = state.jitter_periods;
  post.jitter_max = state.jitter_max;
  post.d = d;
  post.prior = prior;
  post.settings = settings;
  post.dates = d.dates;
  post.names = d.names;
end

function [post, state] = run_mcode(post, state, d, prior, settings, opt, store, before, seed, started)
  % One chain of the m-code engine, its kept draws after the first `before`
  % along the draw index.
  tvp_normals(1, 1, seed);              % seeds the one stream of the chain
  j = before;
  for s = 1:opt.sweeps
    state = tvp_var_sweep(state, d, prior, settings);
    if s > opt.burnin && mod(s - opt.burnin, opt.thin) == 0
      j = j + 1;
      for k = 1:numel(store)
        q = state.(store{k});
        post.(store{k})(numel(q) * (j - 1) + (1:numel(q))) = q(:);   % draw j, last index
      end
      if ~isempty(opt.callback)
        opt.callback(state, j);
      end
    end
    if opt.every > 0 && (mod(s, opt.every) == 0 || s == opt.sweeps)
      spent = toc(started);
      fprintf('  sweep %6d of %d   %8.1f s taken   about %7.1f s to go\n', ...
              s, opt.sweeps, spent, spent / s * (opt.sweeps - s));
      tvp_flush();
    end
    if opt.every > 0 && s == opt.burnin
      fprintf('  sweep %6d of %d   end of the burn-in: the draws from here on are kept\n', ...
              s, opt.sweeps);
      tvp_flush();
    end
  end
end

function check_seed(seed)
  % QUORVEL owns the rule of a seed; its refusal is passed on as this
  % function's, before any work is done. The stream is seeded again at the
  % start of the run.
  try
    tvp_normals(1, 1, seed);
  catch err
    if ~strcmp(err.identifier, 'quorvel:badSeed')
      rethrow(err);
    end
    error('tvp_var:badSeed', '''seed'' must be a whole number from 0 to 2^53; got %s', ...
          tvp_value_text(seed));
  end
end

function warn_of_blas_threads()
  % Once per session (until clear tvp_var): the check is cheap but the
  % warning is for the first run.
  persistent checked
  if isempty(checked)
    checked = true;
    note = tvp_blas_threads();
    if ~isempty(note)
      warning('tvp_var:blasThreads', '%s; warning(''off'', ''tvp_var:blasThreads'') hides this', note);
    end
  end
end
