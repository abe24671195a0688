function file = tvp_plot_forecast(file, fc, varargin)
%TVP_PLOT_FORECAST  Fan chart of each variable's forecast, to a PNG file.
%   tvp_plot_forecast(file, fc)
%   tvp_plot_forecast(file, fc, 'history', 24, 'size', [8 9])
%
%   One panel per variable of fc (the output of TVP_FORECAST): the last
%   'history' periods of the data [20] as a line, then the forecast's
%   bands, the widest pair of probabilities of fc.probs lightest and each
%   pair inside it darker, with the median (or, when 0.5 is not among the
%   probabilities, the mean) as a line. The conditions of a conditional
%   forecast are marked. The future dates continue fc.dates by its last
%   step. Options: 'history', 'size' [width height] in inches [8 by 2.6 per
%   variable plus 0.8]. Works without a display (TVP_FIGURE, TVP_PRINT).
%   Returns the file name.
%
%   Errors: tvp_plot_forecast:badForecast (fc not an output of
%   TVP_FORECAST), tvp_plot_forecast:badOption.
%
%   See also TVP_FORECAST, TVP_PLOT_IRF.

  needed = {'quantiles', 'probs', 'mean', 'horizon', 'names', 'history', 'dates', 'conditions'};
  if ~isstruct(fc) || ~isscalar(fc) || ~all(isfield(fc, needed))
    error('tvp_plot_forecast:badForecast', 'fc must be the output of tvp_forecast, a struct with the fields %s', ...
          strjoin(needed, ', '));
  end
  n = size(fc.mean, 1);
  opt = tvp_options(struct('history', 20, 'size', [8, 2.6 * n + 0.8]), varargin, 'tvp_plot_forecast');
  if ~isscalar(opt.history) || ~isnumeric(opt.history) || opt.history < 1 || opt.history ~= round(opt.history)
    error('tvp_plot_forecast:badOption', 'history must be a whole number of at least 1');
  end
  T = size(fc.history, 2);
  past = max(1, T - opt.history + 1):T;
  dates = fc.dates(:)';
  step = 1;
  if numel(dates) > 1
    step = dates(end) - dates(end - 1);
  end
  future = dates(end) + step * (1:fc.horizon);
  [probs, order] = sort(fc.probs);
  q = fc.quantiles(:, :, order);
  pairs = floor(numel(probs) / 2);
  centre = find(abs(probs - 0.5) < 1e-12, 1);
  line_colour = [0.00 0.30 0.75];

  fig = tvp_figure(opt.size(1), opt.size(2));
  for i = 1:n
    subplot(n, 1, i);
    hold on;
    % The forecast starts from the last observation, so the fan joins the line.
    x = [dates(end), future];
    for k = 1:pairs
      shade = 0.92 - 0.5 * (k - 1) / max(pairs, 1) * [0.45 0.35 0.1];
      lo = [fc.history(i, T), reshape(q(i, :, k), 1, [])];
      hi = [fc.history(i, T), reshape(q(i, :, end - k + 1), 1, [])];
      fill([x, fliplr(x)], [lo, fliplr(hi)], shade, 'edgecolor', 'none');
    end
    if isempty(centre)
      middle = fc.mean(i, :);
    else
      middle = reshape(q(i, :, centre), 1, []);
    end
    plot(dates(past), fc.history(i, past), 'k-', 'linewidth', 1.5);
    plot(x, [fc.history(i, T), middle], '-', 'color', line_colour, 'linewidth', 2);
    if ~isempty(fc.conditions)
      held = ~isnan(fc.conditions(:, i));
      if any(held)
        plot(future(held), fc.conditions(held, i)', 'ro', 'markerfacecolor', 'r');
      end
    end
    hold off;
    xlim([dates(past(1)), future(end)]);
    title(fc.names{i}, 'fontweight', 'normal');
  end
  file = tvp_print(fig, file);
end
