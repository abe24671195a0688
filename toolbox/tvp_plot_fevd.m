function file = tvp_plot_fevd(file, fv, varargin)
%TVP_PLOT_FEVD  Variance decompositions of TVP_FEVD at each date, to a PNG file.
%   tvp_plot_fevd(file, fv)
%   tvp_plot_fevd(file, fv, 'labels', {'1975Q1', ...})
%
%   A grid of panels, one row per variable and one column per date of fv
%   (the output of TVP_FEVD): the share of each shock in the variable's
%   forecast-error variance over the horizon, the posterior median as a
%   line over its band, shaded, a colour per shock. Options: 'labels' (the
%   dates' names; default the dates as numbers), 'size' [width height] in
%   inches [4.5 per date (at least 8) by 2.6 per variable plus 1]. Works
%   without a display (TVP_FIGURE, TVP_PRINT). Returns the file name.
%
%   Errors: tvp_plot_fevd:badFevd (fv not an output of TVP_FEVD),
%   tvp_plot_fevd:badLabels, tvp_plot_fevd:badOption.
%
%   See also TVP_FEVD, TVP_PLOT_IRF, TVP_PLOT_HISTORICAL.

  needed = {'median', 'lo', 'hi', 'dates', 'horizon', 'names', 'bands'};
  if ~isstruct(fv) || ~isscalar(fv) || ~all(isfield(fv, needed))
    error('tvp_plot_fevd:badFevd', 'fv must be the output of tvp_fevd, a struct with the fields %s', ...
          strjoin(needed, ', '));
  end
  n = size(fv.median, 1);
  nd = numel(fv.dates);
  opt = tvp_options(struct('labels', {arrayfun(@(d) sprintf('%g', d), fv.dates, 'UniformOutput', false)}, ...
                           'size', [max(8, 4.5 * nd), 2.6 * n + 1]), varargin, 'tvp_plot_fevd');
  if ~iscellstr(opt.labels) || numel(opt.labels) ~= nd
    error('tvp_plot_fevd:badLabels', 'labels must be a cell of %d strings, one per date of fv', nd);
  end
  s = 1:fv.horizon;
  colours = lines(n);
  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n
    for k = 1:nd
      subplot(n, nd, (i - 1) * nd + k);
      hold on;
      for shock = 1:n
        lo = reshape(fv.lo(i, shock, :, k), 1, []);
        hi = reshape(fv.hi(i, shock, :, k), 1, []);
        fill([s, fliplr(s)], [lo, fliplr(hi)], 0.75 + 0.25 * colours(shock, :), 'edgecolor', 'none');
      end
      handles = zeros(1, n);
      for shock = 1:n
        handles(shock) = plot(s, reshape(fv.median(i, shock, :, k), 1, []), '-', ...
                              'color', colours(shock, :), 'linewidth', 2);
      end
      hold off;
      xlim([1, max(fv.horizon, 2)]);
      ylim([0 1]);
      title(sprintf('%s, %s', fv.names{i}, opt.labels{k}), 'fontweight', 'normal');
      if i == n
        xlabel('horizon');
      end
      if k == 1
        ylabel('share of the variance');
      end
      if i == 1 && k == 1
        legend(handles, strcat(fv.names, ' shock'), 'location', 'east');
        legend('boxoff');
      end
    end
  end
  file = tvp_print(fig, file);
end
