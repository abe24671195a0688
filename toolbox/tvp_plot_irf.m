function file = tvp_plot_irf(file, irf, shock, varargin)
%TVP_PLOT_IRF  Responses to one shock at each date of TVP_IRF, to a PNG file.
%   tvp_plot_irf(file, irf, shock)
%   tvp_plot_irf(file, irf, shock, 'labels', {'1975Q1', ...}, 'ylabel', 'percentage points')
%
%   A grid of panels, one row per variable and one column per date of irf:
%   the response of that variable to shock number shock (the shock of that
%   variable in the recursive order) over the horizon at that date, the
%   posterior median as a line over its band, shaded. The panels of a row
%   share their vertical axis, so the dates compare at a glance. Each panel
%   is titled "response of X to a Y shock", each column by its date; a
%   caption over the grid states the shock's size (one standard deviation,
%   or a unit impact: TVP_IRF's 'shock_size'), the order of the recursive
%   identification and the band's probabilities (irf.bands).
%   Options: 'labels' (the dates' names; default the dates as numbers),
%   'ylabel' ['response'], 'size' [width height] in inches [4.5 per date
%   (at least 8) by 2.8 per variable plus 2.6]. Works without a display
%   (TVP_FIGURE, TVP_PRINT). Returns the file name.
%
%   Errors: tvp_plot_irf:badShock (shock not one of 1..n),
%   tvp_plot_irf:badIrf (irf not an output of TVP_IRF),
%   tvp_plot_irf:badLabels (not one label per date), tvp_plot_irf:badOption.
%
%   See also TVP_IRF, TVP_PLOT_PATHS.

  needed = {'median', 'lo', 'hi', 'dates', 'horizon', 'names'};
  if ~isstruct(irf) || ~isscalar(irf) || ~all(isfield(irf, needed))
    error('tvp_plot_irf:badIrf', 'irf must be the output of tvp_irf, a struct with the fields %s', ...
          strjoin(needed, ', '));
  end
  n = size(irf.median, 1);
  nd = numel(irf.dates);
  if ~isnumeric(shock) || ~isscalar(shock) || ~isreal(shock) || shock ~= round(shock) || ...
     shock < 1 || shock > n
    error('tvp_plot_irf:badShock', ...
          'shock must be the number of a variable, 1 to n = %d (%s), not %s', n, ...
          strjoin(irf.names, ', '), tvp_value_text(shock));
  end
  opt = tvp_options(struct('labels', {arrayfun(@(d) sprintf('%g', d), irf.dates, 'UniformOutput', false)}, ...
                           'ylabel', 'response', 'size', [max(8, 4.5 * nd), 2.8 * n + 2.6]), ...
                    varargin, 'tvp_plot_irf');
  if ~iscellstr(opt.labels) || numel(opt.labels) ~= nd
    error('tvp_plot_irf:badLabels', 'labels must be a cell of %d strings, one per date of irf', nd);
  end
  s = 0:irf.horizon;
  band_colour = [0.80 0.86 1.00];
  line_colour = [0.00 0.30 0.75];

  % The grid by hand, in normalised figure units: a strip at the top for
  % the caption and the dates over the columns, room between the rows for
  % the titles and tick labels.
  left = 0.8 / opt.size(1);
  right = 0.45 / opt.size(1);
  top = 1.8 / opt.size(2);
  bottom = 0.8 / opt.size(2);
  hgap = 0.75 / opt.size(1);
  vgap = 0.9 / opt.size(2);
  w = (1 - left - right - (nd - 1) * hgap) / nd;
  h = (1 - top - bottom - (n - 1) * vgap) / n;

  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n
    lo = reshape(irf.lo(i, shock, :, :), [], nd);
    hi = reshape(irf.hi(i, shock, :, :), [], nd);
    range = [min([lo(:); 0]), max([hi(:); 0])];
    range = range + [-0.05 0.05] * max(diff(range), eps);
    for k = 1:nd
      axes('position', [left + (k - 1) * (w + hgap), 1 - top - i * h - (i - 1) * vgap, w, h]);
      fill([s, fliplr(s)], [lo(:, k)', fliplr(hi(:, k)')], band_colour, 'edgecolor', 'none');
      hold on;
      plot(s, reshape(irf.median(i, shock, :, k), 1, []), '-', 'color', line_colour, 'linewidth', 2);
      plot(s, zeros(size(s)), 'k:');
      hold off;
      xlim([0 irf.horizon]);
      ylim(range);
      title(sprintf('response of %s to a %s shock', irf.names{i}, irf.names{shock}), ...
            'fontweight', 'normal');
      if i == n
        xlabel('periods after the shock');  % the bottom row only: room for the titles
      end
      if k == 1
        ylabel(opt.ylabel);
      end
      if i == 1 && k == 1
        legend({band_name(irf), 'posterior median'}, 'location', 'northeast');
        legend('boxoff');
      end
    end
  end
  strip = axes('position', [0 1 - top 1 top], 'visible', 'off');
  set(strip, 'xlim', [0 1], 'ylim', [0 1]);
  lines = caption(irf, shock);
  text(0.5, 0.90, lines{1}, 'horizontalalignment', 'center', 'fontsize', 12, 'fontweight', 'bold');
  text(0.5, 0.74, lines{2}, 'horizontalalignment', 'center', 'fontsize', 10);
  text(0.5, 0.60, lines{3}, 'horizontalalignment', 'center', 'fontsize', 10);
  for k = 1:nd
    text(left + (k - 1) * (w + hgap) + w / 2, 0.40, opt.labels{k}, 'horizontalalignment', 'center', ...
         'fontsize', 12, 'fontweight', 'bold');
  end
  file = tvp_print(fig, file);
end

function s = band_name(irf)
  bands = [0.16 0.84];
  if isfield(irf, 'bands')
    bands = irf.bands;
  end
  s = sprintf('%g%% band', 100 * (max(bands) - min(bands)));
end

function lines = caption(irf, shock)
  % What a reader needs to read the panels: the shock's size, the
  % identification and the band.
  bands = [0.16 0.84];
  if isfield(irf, 'bands')
    bands = irf.bands;
  end
  if isfield(irf, 'shock_size') && strcmp(irf.shock_size, 'unit')
    size_text = sprintf('a %s shock that moves %s by 1 on impact', irf.names{shock}, irf.names{shock});
  else
    size_text = sprintf('a one-standard-deviation %s shock', irf.names{shock});
  end
  lines = {sprintf('Responses to %s', size_text), ...
           sprintf('identified recursively, in the order %s', strjoin(irf.names, ', ')), ...
           sprintf('line: posterior median; shaded: %s (posterior %g%% to %g%% quantiles)', ...
                   band_name(irf), 100 * min(bands), 100 * max(bands))};
end
