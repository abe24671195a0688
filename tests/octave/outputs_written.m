function outputs_written()
  % Run against the plug-ins built with TVP_POISON_OUTPUTS (build/mex-poisoned),
  % which fill every output with the bits of unwritten_bits
  % (numeric/array.hpp) before the routine runs: after every call that
  % succeeds, no element of any output may still hold them. The calls are
  % each plug-in's table (tests/plugins) with every output asked for, and a
  % sweep at K = 150 whose products run on several threads.
  warning('off', 'all');
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'plugins'));
  unwritten = typecast(hex2num('7ff4deadbeef0001'), 'uint64');
  checked = 0;
  for plugin = plugin_names()
    name = plugin{1};
    c = plugin_calls(name);
    calls = {c.valid};
    for r = 1:rows(c.cases)
      [label, args, expect] = c.cases{r, :};
      if !strcmp(expect, 'error') && isempty(strfind(label, 'memory limit'))
        calls{end + 1} = args;
      end
    end
    for k = 1:numel(calls)
      outs = cell(1, c.max_outputs);
      try
        [outs{:}] = feval(name, calls{k}{:});
      catch
        continue;  % a call of the table that may fail ('any')
      end
      check(outs, unwritten, sprintf('%s, call %d of its table', name, k));
      checked = checked + 1;
    end
  end
  [sweep_outputs, what] = sweep_at_150();
  for k = 1:numel(sweep_outputs)
    check(sweep_outputs{k}, unwritten, what{k});
  end
  printf('outputs_written: %d calls of the tables and a sweep at K = 150, every element written\n', checked);
end

function check(outs, unwritten, what)
  for i = 1:numel(outs)
    if isstruct(outs{i})  % a struct of outputs (tvpgibbs's draws): each field
      check(struct2cell(outs{i}), unwritten, sprintf('%s, output %d', what, i));
      continue;
    end
    n = nnz(typecast(outs{i}(:), 'uint64') == unwritten);
    if n > 0
      error('outputs_written:unwritten', '%s: %d elements of output %d were never written', what, n, i);
    end
  end
end

function [outs, what] = sweep_at_150()
  randn('state', 5);
  T = 4; n = 6; p = 4; K = n * (n * p + 1);
  d = {int32(T), int32(n), int32(p)};
  Y = randn(n, T); Z = 0.3 * randn(K, n, T); A = eye(n) + 0.2 * triu(randn(n), 1);
  B = eye(K) + 0.05 * triu(randn(K), 1); V = 0.01 * exp(randn(T + 1, K)); H = exp(randn(T + 1, n));
  L = randn(K); Q = 0.001 * (L * L' + K * eye(K)); P0 = eye(K); b0 = zeros(K, 1);
  outs = cell(1, 6);
  what = {'tramid at K = 150', 'vexlo at K = 150', 'quorvel at K = 150', 'plindor at K = 150', ...
          'vexsim at K = 150', 'tramsim at K = 150'};
  t = cell(1, 4); [t{:}] = tramid(Y, Z, Q, A, H, b0, P0, d{:}); outs{1} = t;
  v = cell(1, 4); [v{:}] = vexlo(Y, Z, B, V, A, H, b0, P0, d{:}); outs{2} = v;
  q = cell(1, 4); [q{:}] = quorvel(t{1}, t{2}, t{3}, d{:}, 3); outs{3} = q;
  outs{4} = {plindor(v{2}(:, :, end))};
  s = cell(1, 4); [s{:}] = vexsim(Y, Z, B, V, A, H, b0, P0, d{:}, 4); outs{5} = s;
  s = cell(1, 5); [s{:}] = tramsim(Y, Z, Q, A, H, b0, P0, d{:}, 5); outs{6} = s;
end
