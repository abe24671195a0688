function file = tvp_plot_irf(file, irf, shock, varargin)
%TVP_PLOT_IRF  Responses to one shock at each date of TVP_IRF, to a PNG file.
%   tvp_plot_irf(file, irf, shock)
%   tvp_plot_irf(file, irf, shock, 'labels', {'1975Q1', ...}, 'ylabel', 'percentage points')
%
%   One panel per variable, two panels a row: its response to shock number shock (the
%   shock of that variable in the recursive order) over the horizon, the
%   posterior median of each date as a solid line and its band as dashed
%   lines of the same colour. Options: 'labels' (the dates' legend entries;
%   default the dates as numbers), 'ylabel' ['response'], 'size' [12 8].
%   Works without a display (TVP_FIGURE, TVP_PRINT). Returns the file name.
%
%   See also TVP_IRF, TVP_PLOT_PATHS.

  nd = numel(irf.dates);
  opt = tvp_options(struct('labels', {arrayfun(@(d) sprintf('%g', d), irf.dates, 'UniformOutput', false)}, ...
                           'ylabel', 'response', 'size', [12 8]), varargin, 'tvp_plot_irf');
  n = size(irf.median, 1);
  s = 0:irf.horizon;
  colours = [0.00 0.30 0.75; 0.80 0.20 0.10; 0.10 0.55 0.20; 0.50 0.20 0.60; 0.40 0.40 0.40];
  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n
    subplot(ceil(n / 2), min(n, 2), i);
    hold on;
    lines = zeros(1, nd);
    for k = 1:nd
      c = colours(1 + mod(k - 1, size(colours, 1)), :);
      lines(k) = plot(s, squeeze(irf.median(i, shock, :, k)), '-', 'color', c, 'linewidth', 2);
      plot(s, squeeze(irf.lo(i, shock, :, k)), '--', 'color', c);
      plot(s, squeeze(irf.hi(i, shock, :, k)), '--', 'color', c);
    end
    plot(s, zeros(size(s)), 'k:');
    hold off;
    xlim([0 irf.horizon]);
    title(sprintf('%s to a %s shock', irf.names{i}, irf.names{shock}));
    if i > n - 2
      xlabel('periods after the shock');  % the bottom row only: room for the titles
    end
    ylabel(opt.ylabel);
    if i == 1
      legend(lines, opt.labels{:}, 'location', 'northeast');
    end
  end
  file = tvp_print(fig, file);
end
