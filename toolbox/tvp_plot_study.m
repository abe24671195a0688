function file = tvp_plot_study(file, tab, varargin)
%TVP_PLOT_STUDY  The scores of TVP_FORECAST_STUDY over the origins, to a PNG file.
%   tvp_plot_study(file, tab)
%   tvp_plot_study(file, tab, 'size', [10 12])
%
%   One row of panels per variable of tab (the output of
%   TVP_FORECAST_STUDY) and one for all jointly. With a benchmark, the
%   left panel of a row is the cumulative sum over the origins of the
%   model's log predictive density minus the benchmark's, a line per
%   horizon (rising where the model forecast better), and the right one
%   the average of that difference per horizon and, for a variable, the
%   ratio of the RMSEs (below 1 favours the model) as bars. Without one,
%   the model's log scores per origin and its RMSE and average log score
%   per horizon. Options: 'size' [width height] in inches [10 by 2.6 per
%   row plus 0.8]. Works without a display (TVP_FIGURE, TVP_PRINT).
%   Returns the file name.
%
%   Errors: tvp_plot_study:badStudy (tab not an output of
%   TVP_FORECAST_STUDY), tvp_plot_study:badOption.
%
%   See also TVP_FORECAST_STUDY, TVP_PLOT_FORECAST.

  needed = {'horizons', 'names', 'dates', 'model', 'benchmark', 'done'};
  if ~isstruct(tab) || ~isscalar(tab) || ~all(isfield(tab, needed))
    error('tvp_plot_study:badStudy', 'tab must be the output of tvp_forecast_study, a struct with the fields %s', ...
          strjoin(needed, ', '));
  end
  n = numel(tab.names);
  opt = tvp_options(struct('size', [10, 2.6 * (n + 1) + 0.8]), varargin, 'tvp_plot_study');
  H = numel(tab.horizons);
  compared = ~isempty(tab.benchmark);
  dates = tab.dates(:)';
  colours = lines(max(H, 1));
  labels = arrayfun(@(s) sprintf('h = %d', s), tab.horizons, 'UniformOutput', false);
  rows = [tab.names, {'joint'}];

  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n + 1
    if i <= n
      ls = reshape(tab.model.marginal(i, :, :), H, []);
      if compared
        ls = ls - reshape(tab.benchmark.marginal(i, :, :), H, []);
      end
    else
      ls = reshape(tab.model.joint_by_origin, H, []);
      if compared
        ls = ls - reshape(tab.benchmark.joint_by_origin, H, []);
      end
    end
    subplot(n + 1, 2, 2 * i - 1);
    hold on;
    for s = 1:H
      y = ls(s, :);
      if compared
        known = ~isnan(y);
        y(known) = cumsum(y(known));
        y(~known) = NaN;
      end
      plot(dates, y, '-', 'color', colours(s, :), 'linewidth', 1.5);
    end
    if compared
      plot(dates, zeros(size(dates)), 'k:');
    end
    hold off;
    if numel(dates) > 1
      xlim([dates(1), dates(end)]);
    end
    if compared
      title(sprintf('%s: cumulative log score difference', rows{i}), 'fontweight', 'normal');
    else
      title(sprintf('%s: log score per origin', rows{i}), 'fontweight', 'normal');
    end
    if i == 1
      legend(labels, 'location', 'northwest');
      legend('boxoff');
    end
    if i == n + 1
      xlabel('forecast origin');
    end

    subplot(n + 1, 2, 2 * i);
    if compared && i <= n
      bars = [tab.rmse_ratio(i, :); tab.log_score_diff(i, :)]';
      bar(1:H, bars);
      title(sprintf('%s: by horizon', rows{i}), 'fontweight', 'normal');
      if i == 1
        legend({'RMSE ratio', 'log score difference'}, 'location', 'northeast');
        legend('boxoff');
      end
    elseif compared
      bar(1:H, tab.joint_diff(:));
      title('joint: log score difference', 'fontweight', 'normal');
    elseif i <= n
      bar(1:H, [tab.model.rmse(i, :); tab.model.log_score(i, :)]');
      title(sprintf('%s: by horizon', rows{i}), 'fontweight', 'normal');
      if i == 1
        legend({'RMSE', 'average log score'}, 'location', 'northeast');
        legend('boxoff');
      end
    else
      bar(1:H, tab.model.joint(:));
      title('joint: average log score', 'fontweight', 'normal');
    end
    set(gca, 'xtick', 1:H, 'xticklabel', labels);
    shown = get(findobj(gca, 'type', 'hggroup'), 'ydata');
    if iscell(shown)
      shown = [shown{:}];
    end
    shown = [shown(:); 0];
    top = max(shown(isfinite(shown)));
    bottom = min(shown(isfinite(shown)));
    room = 0.2 + 0.7 * (i == 1);                                  % the legend's in the first row
    ylim([bottom - 0.1 * (top - bottom + eps), top + room * (top - bottom + eps)]);
  end
  file = tvp_print(fig, file);
end
