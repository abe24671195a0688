function dg = tvp_diagnostics(post, varargin)
%TVP_DIAGNOSTICS  Convergence and efficiency of every stored quantity of a run.
%   dg = tvp_diagnostics(post)
%   dg = tvp_diagnostics(post, 'print', true, 'worst', 5)
%
%   For each quantity that TVP_VAR stored (beta, beta0, Q, Sigma, A, logh,
%   W, logv, Wv), in arrays of the size of one draw (dg.ineff.beta is
%   K x T, and so on):
%     ineff, ess         the inefficiency factor (TVP_INEFF) of every
%                        element over all kept draws, one after another,
%                        and its effective sample size
%     rhat               the rank-normalised split-R-hat across the
%                        post.chains chains (TVP_RHAT_ESS; with one chain,
%                        across its two halves)
%     ess_bulk, ess_tail the bulk and tail effective sample sizes across
%                        the chains (TVP_RHAT_ESS)
%   Elements that never vary (the fixed zeros and ones of A) get NaN.
%   Also kept, chains, rhat_limit (1.01), flagged (how many elements have
%   an R-hat above rhat_limit: their chains do not yet agree, and their
%   draws should not be used yet) and worst, a struct array of the
%   flagged elements with the largest R-hat (at most 'worst' of them [5]),
%   largest first, with fields quantity, index (into dg.rhat.(quantity)),
%   label (the element by name: the coefficient's label of
%   TVP_COEFFICIENT_NAMES, the variable and the date), rhat, ess_bulk and
%   ess_tail. With 'print' (the default when no output is asked for) a
%   table of each quantity and the flagged elements are printed.
%
%   A run that kept no draws is refused (tvp_diagnostics:noDraws).
%
%   See also TVP_RHAT_ESS, TVP_INEFF, TVP_VAR.

  opt = tvp_options(struct('print', nargout == 0, 'worst', 5), varargin, 'tvp_diagnostics');
  if ~isstruct(post) || ~isfield(post, 'kept')
    error('tvp_diagnostics:badPost', 'tvp_diagnostics takes the struct that tvp_var returns');
  end
  if post.kept == 0
    error('tvp_diagnostics:noDraws', ...
          'the run kept no draws (post.kept = 0): there is nothing to rate; run more sweeps after the burn-in, or thin less');
  end
  names = {'beta', 'beta0', 'Q', 'Sigma', 'A', 'logh', 'W', 'logv', 'Wv', 'S'};
  names = names(isfield(post, names));
  chains = 1;
  if isfield(post, 'chains')
    chains = post.chains;
  end
  limit = 1.01;
  dg = struct('ineff', struct(), 'ess', struct(), 'kept', post.kept, 'rhat', struct(), ...
              'ess_bulk', struct(), 'ess_tail', struct(), 'chains', chains, 'rhat_limit', limit, ...
              'flagged', 0);
  over = struct('quantity', {}, 'index', {}, 'rhat', {});
  rated = 0;                              % elements with an R-hat
  if opt.print
    fprintf('Diagnostics of %d kept draws in %d chain(s): inefficiency factors (1 = independent draws),\n', ...
            post.kept, chains);
    fprintf('rank-normalised split-R-hat across the chains (above %.2f: not converged) and bulk and tail ESS\n', ...
            limit);
    fprintf('  %-7s %9s %9s %9s %12s %9s %9s %9s %9s\n', 'draws of', 'elements', 'median', 'largest', ...
            'smallest ESS', 'R-hat', 'flagged', 'bulk ESS', 'tail ESS');
  end
  for k = 1:numel(names)
    name = names{k};
    x = post.(name);
    shape = size(x);
    one = shape(1:end - 1);
    if numel(one) == 1
      one = [one 1];
    end
    chained = reshape(x, [], shape(end))';
    [f, e] = tvp_ineff(chained);
    dg.ineff.(name) = reshape(f, one);
    dg.ess.(name) = reshape(e, one);
    S = shape(end) / chains;              % chain c's draws are the c-th block of S
    m = size(chained, 2);
    r = NaN(1, m);
    eb = r;
    et = r;
    step = max(1, floor(2 ^ 21 / numel(x) * m));  % elements at a time: a few copies of 16 MB
    for j = 1:step:m
      cols = j:min(m, j + step - 1);
      [r(cols), eb(cols), et(cols)] = tvp_rhat_ess(reshape(chained(:, cols), S, chains, []));
    end
    dg.rhat.(name) = reshape(r, one);
    dg.ess_bulk.(name) = reshape(eb, one);
    dg.ess_tail.(name) = reshape(et, one);
    rated = rated + sum(isfinite(r));
    bad = find(r > limit);
    dg.flagged = dg.flagged + numel(bad);
    for j = bad(:)'
      over(end + 1) = struct('quantity', name, 'index', j, 'rhat', r(j));  %#ok<AGROW>
    end
    if opt.print
      ok = isfinite(f);
      okr = isfinite(r);
      fprintf('  %-7s %9d %9.1f %9.1f %12.0f %9.3f %9d %9.0f %9.0f\n', name, sum(ok), or_nan(@median, f(ok)), ...
              or_nan(@max, f(ok)), or_nan(@min, e(ok)), or_nan(@max, r(okr)), numel(bad), ...
              or_nan(@min, eb(okr)), or_nan(@min, et(okr)));
    end
  end
  [~, order] = sort([over.rhat], 'descend');
  over = over(order(1:min(numel(order), opt.worst)));
  dg.worst = struct('quantity', {}, 'index', {}, 'label', {}, 'rhat', {}, 'ess_bulk', {}, 'ess_tail', {});
  for j = 1:numel(over)
    q = over(j).quantity;
    i = over(j).index;
    dg.worst(j) = struct('quantity', q, 'index', i, 'label', element_label(post, q, i, size(dg.rhat.(q))), ...
                         'rhat', over(j).rhat, 'ess_bulk', dg.ess_bulk.(q)(i), 'ess_tail', dg.ess_tail.(q)(i));
  end
  if opt.print
    if rated == 0
      fprintf('No element has an R-hat: that needs 4 draws a chain or more, and draws that vary.\n');
    elseif dg.flagged == 0
      fprintf('No element has an R-hat above %.2f.\n', limit);
    else
      fprintf('%d element(s) have an R-hat above %.2f; the largest:\n', dg.flagged, limit);
      for j = 1:numel(dg.worst)
        fprintf('  %-40s R-hat %7.3f  bulk ESS %7.0f  tail ESS %7.0f\n', dg.worst(j).label, ...
                dg.worst(j).rhat, dg.worst(j).ess_bulk, dg.worst(j).ess_tail);
      end
    end
  end
end

function v = or_nan(summary, values)
  % A column of the table: NaN where no element has a value (too few draws).
  if isempty(values)
    v = NaN;
  else
    v = summary(values);
  end
end

function label = element_label(post, quantity, index, one)
  % 'beta(3,17) infl: unemp(t-1), 1973.5': the subscripts into one draw,
  % then what they are where the post struct says (the coefficient's
  % label, the variables' names, the period's date).
  subs = cell(1, numel(one));
  [subs{:}] = ind2sub(one, index);
  if numel(one) == 2 && one(2) == 1
    label = sprintf('%s(%d)', quantity, subs{1});
  else
    label = sprintf('%s(%s)', quantity, strjoin(cellfun(@num2str, subs, 'UniformOutput', false), ','));
  end
  if ~isfield(post, 'd') || ~isfield(post.d, 'n') || ~isfield(post.d, 'p')
    return;
  end
  n = post.d.n;
  variables = arrayfun(@(i) sprintf('y%d', i), 1:n, 'UniformOutput', false);
  if isfield(post, 'names') && numel(post.names) == n
    variables = post.names;
  end
  date = @(t) '';
  if isfield(post, 'dates') && numel(post.dates) >= one(end)
    date = @(t) sprintf(', %g', post.dates(t));
  end
  switch quantity
    case {'beta', 'logv'}
      coefficients = tvp_coefficient_names(n, post.d.p, variables);
      what = [coefficients{subs{1}}, date(subs{2})];
    case {'beta0', 'Wv'}
      coefficients = tvp_coefficient_names(n, post.d.p, variables);
      what = coefficients{subs{1}};
    case 'Q'
      coefficients = tvp_coefficient_names(n, post.d.p, variables);
      what = sprintf('%s x %s', coefficients{subs{1}}, coefficients{subs{2}});
    case {'Sigma', 'A'}
      what = sprintf('%s, %s', variables{subs{1}}, variables{subs{2}});
      if numel(subs) == 3                 % one per period
        what = [what, date(subs{3})];
      end
    case 'logh'
      what = [variables{subs{1}}, date(subs{2})];
    case 'W'
      what = variables{subs{1}};
    otherwise
      what = '';
  end
  label = strtrim([label, ' ', what]);
end
