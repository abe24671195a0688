function varargout = tvp_us_example(varargin)
%TVP_US_EXAMPLE  A TVP-VAR with stochastic volatility on US quarterly data.
%   tvp_us_example()
%   out = tvp_us_example('sweeps', 3000, 'burnin', 1000, 'output', 'plots')
%
%   Fits the TVP-VAR with stochastic volatility (TVP_VAR, model 'sv') with
%   p = 2 lags to US inflation, unemployment and the 3-month Treasury bill
%   rate (data/us_macro_quarterly.csv beside this file, 1959Q2 to 2009Q3):
%   1959Q2-Q3 are the presample, the 40 quarters to 1969Q3 the training
%   sample of the prior (TVP_TRAINING_PRIOR), 1969Q4-2009Q3 (T = 160) the
%   sample. It prints when each equation's volatility peaks and the
%   inefficiency factors of the draws, and writes three plots:
%     volatility.png    the standard deviation sqrt(h_t) of each
%                       equation's shock: posterior median and 68% band
%     coefficients.png  four drifting coefficients, median and 68% band
%     irf.png           the responses of the three variables to an
%                       interest-rate shock (ordered last) at 1975Q1,
%                       1981Q3 and 1996Q1, median and 68% band
%
%   Options (name, value pairs):
%     'sweeps'   number of sweeps (default 3000)
%     'burnin'   sweeps discarded first (default 1000)
%     'thin'     keep every so many (default 2)
%     'seed'     seed of every deviate of the run (default 2026)
%     'output'   folder of the plots (default: a new temporary folder,
%                printed; '' writes none)
%     'every'    progress line every so many sweeps (default sweeps/10;
%                0 prints none)
%     'horizon'  of the impulse responses, in quarters (default 20)
%
%   The output struct, when asked for, holds the run (post, from TVP_VAR),
%   the impulse responses (irf, from TVP_IRF), the inefficiency factors
%   (diagnostics), the dates at which each equation's median volatility
%   peaks (peaks, 1 x 3), the plots' file names (files) and the folder.
%
%   See also TVP_VAR, TVP_IRF, TVP_DIAGNOSTICS, TVP_PLOT_PATHS, TVP_PLOT_IRF.

  opt = tvp_options(struct('sweeps', 3000, 'burnin', 1000, 'thin', 2, 'seed', 2026, ...
                           'output', [], 'every', [], 'horizon', 20), varargin, 'tvp_us_example');
  if isempty(opt.every)
    opt.every = max(1, round(opt.sweeps / 10));
  end
  if isempty(opt.output) && ~ischar(opt.output)
    opt.output = tempname();
  end

  here = fileparts(mfilename('fullpath'));
  ds = tvp_read_csv(fullfile(here, 'data', 'us_macro_quarterly.csv'));
  names = {'infl', 'unemp', 'tbilrate'};
  data = [ds.infl ds.unemp ds.tbilrate];
  keep = 2:size(data, 1);                 % 1959Q1's inflation is a placeholder
  data = data(keep, :);
  dates = ds.dates(keep);
  labels = ds.labels(keep);
  p = 2;

  post = tvp_var(data, p, 'model', 'sv', 'tau', 40, 'sweeps', opt.sweeps, 'burnin', opt.burnin, ...
                 'thin', opt.thin, 'seed', opt.seed, 'every', opt.every, ...
                 'dates', dates, 'names', names);
  first = labels{post.d.rows(1)};
  last = labels{post.d.rows(end)};
  fprintf('\nsample %s to %s (T = %d), %d draws kept, %.1f ms per sweep\n', first, last, ...
          post.d.T, post.kept, 1000 * post.seconds / post.sweeps);

  % Standard deviations of the equations' shocks.
  sd = exp(post.logh / 2);
  band = tvp_quantiles(sd, [0.16 0.5 0.84], 3);
  peaks = zeros(1, 3);
  fprintf('\nposterior median standard deviation of each equation''s shock:\n');
  for i = 1:3
    [top, at] = max(band(i, :, 2));
    peaks(i) = post.dates(at);
    fprintf('  %-9s peaks at %s (%.2f); %.2f at the start, %.2f at the end\n', names{i}, ...
            labels{post.d.rows(at)}, top, band(i, 1, 2), band(i, end, 2));
  end
  diagnostics = tvp_diagnostics(post, 'print', false);
  fprintf('\ninefficiency factors (median, largest): beta %.1f, %.1f; log h %.1f, %.1f; A %.1f, %.1f; Q %.1f, %.1f\n', ...
          summary(diagnostics.ineff.beta), summary(diagnostics.ineff.logh), ...
          summary(diagnostics.ineff.A), summary(diagnostics.ineff.Q));
  if strcmp(post.engine, 'mcode')
    fprintf('jitter needed in %d period draws of %d\n', post.jitter_periods, post.sweeps * post.d.T);
  else
    fprintf('jitter needed in %d factorisations of the run\n', post.jitter_periods);
  end

  irf_dates = [1975, 1981.5, 1996];
  irf = tvp_irf(post, irf_dates, opt.horizon);
  files = {};
  if ~isempty(opt.output)
    files{1} = tvp_plot_paths(fullfile(opt.output, 'volatility.png'), post.dates, ...
        band(:, :, 1), band(:, :, 2), band(:, :, 3), ...
        strcat(names, ' equation: standard deviation of its shock'), ...
        'xlabel', 'year', 'ylabel', 'percentage points', 'columns', 1, ...
        'legend', {'68% band', 'posterior median'}, 'size', [10 10]);
    [~, Ai] = tvp_var_coefficients((1:post.d.K)', 3, p);
    shown = [Ai(1, 1, 1), Ai(2, 2, 1), Ai(3, 3, 1), Ai(3, 1, 1)];
    coef_names = tvp_coefficient_names(3, p, names);
    cb = tvp_quantiles(post.beta(shown, :, :), [0.16 0.5 0.84], 3);
    files{2} = tvp_plot_paths(fullfile(opt.output, 'coefficients.png'), post.dates, ...
        cb(:, :, 1), cb(:, :, 2), cb(:, :, 3), coef_names(shown), ...
        'xlabel', 'year', 'ylabel', 'coefficient', 'legend', {'68% band', 'posterior median'});
    files{3} = tvp_plot_irf(fullfile(opt.output, 'irf.png'), irf, 3, ...
        'labels', {'1975Q1', '1981Q3', '1996Q1'}, 'ylabel', 'percentage points');
    fprintf('\nplots written to %s:\n', opt.output);
    fprintf('  %s\n', files{:});
  end
  if nargout > 0
    varargout{1} = struct('post', post, 'irf', irf, 'diagnostics', diagnostics, ...
                          'peaks', peaks, 'files', {files}, 'output', opt.output);
  end
end

function r = summary(f)
  f = f(isfinite(f));
  if isempty(f)
    r = [NaN NaN];                        % too few draws for the factors
  else
    r = [median(f), max(f)];
  end
end
