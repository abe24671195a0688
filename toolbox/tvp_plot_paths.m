function file = tvp_plot_paths(file, x, lo, mid, hi, titles, varargin)
%TVP_PLOT_PATHS  Panels of paths over time with their bands, to a PNG file.
%   tvp_plot_paths(file, x, lo, mid, hi, titles)
%   tvp_plot_paths(file, x, lo, mid, hi, titles, 'xlabel', 'year', ...
%                  'ylabel', 'percent', 'truth', truth, 'legend', {...})
%
%   One panel per row of lo, mid and hi (m x T each): the band between lo
%   and hi filled, mid as a line, against x (1 x T), with titles{i} over
%   panel i. Options:
%     'xlabel', 'ylabel'  axis labels of every panel ['period', '']
%     'truth'             m x T paths drawn as black lines (simulated data)
%     'legend'            the legend's entries, in the order band, line
%                         (and truth before the line when given); shown in
%                         the first panel [{'band', 'posterior median'}]
%     'columns'           panels per row [2, or 1 for a single panel]
%     'size'              [width height] in inches [12 8]
%   Works without a display (TVP_FIGURE, TVP_PRINT). Returns the file name.
%
%   See also TVP_PLOT_IRF, TVP_FIGURE.

  m = size(mid, 1);
  opt = tvp_options(struct('xlabel', 'period', 'ylabel', '', 'truth', [], 'legend', {{}}, ...
                           'columns', min(2, m), 'size', [12 8]), varargin, 'tvp_plot_paths');
  if isempty(opt.legend)
    if isempty(opt.truth)
      opt.legend = {'band', 'posterior median'};
    else
      opt.legend = {'band', 'true', 'posterior mean'};
    end
  end
  x = x(:)';
  cols = opt.columns;
  rows_ = ceil(m / cols);
  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:m
    subplot(rows_, cols, i);
    fill([x, fliplr(x)], [lo(i, :), fliplr(hi(i, :))], [0.80 0.86 1.00], 'edgecolor', 'none');
    hold on;
    if ~isempty(opt.truth)
      plot(x, opt.truth(i, :), 'k-', 'linewidth', 2);
    end
    plot(x, mid(i, :), 'b-', 'linewidth', 1.5);
    hold off;
    xlim([x(1) x(end)]);
    title(titles{i});
    if i > m - cols
      xlabel(opt.xlabel);                 % the bottom row only: room for the titles
    end
    ylabel(opt.ylabel);
    if i == 1
      legend(opt.legend{:}, 'location', 'northwest');
    end
  end
  file = tvp_print(fig, file);
end
