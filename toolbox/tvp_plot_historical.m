function file = tvp_plot_historical(file, hd, varargin)
%TVP_PLOT_HISTORICAL  Historical decomposition of TVP_HISTORICAL, to a PNG file.
%   tvp_plot_historical(file, hd)
%   tvp_plot_historical(file, hd, 'size', [13 9])
%
%   A grid of panels, one row per variable of hd (the output of
%   TVP_HISTORICAL) and one column per shock, then one for the
%   deterministic part: each the posterior median over time as a line over
%   its band, shaded; the deterministic panel also shows the data. Options:
%   'size' [width height] in inches [3.6 per column (at least 8) by 2.6 per
%   variable plus 0.8]. Works without a display (TVP_FIGURE, TVP_PRINT).
%   Returns the file name.
%
%   Errors: tvp_plot_historical:badHistorical (hd not an output of
%   TVP_HISTORICAL), tvp_plot_historical:badOption.
%
%   See also TVP_HISTORICAL, TVP_PLOT_FEVD.

  needed = {'median', 'lo', 'hi', 'deterministic_median', 'deterministic_lo', 'deterministic_hi', ...
            'data', 'dates', 'names'};
  if ~isstruct(hd) || ~isscalar(hd) || ~all(isfield(hd, needed))
    error('tvp_plot_historical:badHistorical', ...
          'hd must be the output of tvp_historical, a struct with the fields %s', strjoin(needed, ', '));
  end
  n = size(hd.data, 1);
  opt = tvp_options(struct('size', [max(8, 3.6 * (n + 1)), 2.6 * n + 0.8]), varargin, 'tvp_plot_historical');
  dates = hd.dates(:)';
  band_colour = [0.80 0.86 1.00];
  line_colour = [0.00 0.30 0.75];
  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n
    for k = 1:n + 1
      subplot(n, n + 1, (i - 1) * (n + 1) + k);
      if k <= n
        lo = reshape(hd.lo(i, k, :), 1, []);
        hi = reshape(hd.hi(i, k, :), 1, []);
        middle = reshape(hd.median(i, k, :), 1, []);
        label = sprintf('%s: %s shock', hd.names{i}, hd.names{k});
      else
        lo = hd.deterministic_lo(i, :);
        hi = hd.deterministic_hi(i, :);
        middle = hd.deterministic_median(i, :);
        label = sprintf('%s: deterministic part', hd.names{i});
      end
      fill([dates, fliplr(dates)], [lo, fliplr(hi)], band_colour, 'edgecolor', 'none');
      hold on;
      plot(dates, middle, '-', 'color', line_colour, 'linewidth', 1.5);
      if k > n
        plot(dates, hd.data(i, :), 'k-');
      else
        plot(dates, zeros(size(dates)), 'k:');
      end
      hold off;
      if numel(dates) > 1
        xlim([dates(1), dates(end)]);
        set(gca, 'xtick', few_ticks(dates));
      end
      title(label, 'fontweight', 'normal');
    end
  end
  file = tvp_print(fig, file);
end

function ticks = few_ticks(dates)
  % At most four round ticks, so that the dates of a narrow panel do not
  % run into each other.
  span = dates(end) - dates(1);
  unit = 10 ^ floor(log10(span / 3));
  for m = [1 2 5 10]
    step = m * unit;
    if span / step <= 4
      break;
    end
  end
  ticks = ceil(dates(1) / step) * step:step:dates(end);
end
