function run_calls(folder, keep_outputs)
  % Runs the calls of folder/calls.txt (read_calls) with the plug-ins on the
  % path, and writes each call's outcome to folder/results.txt: "ok" or the
  % error's identifier; with keep_outputs, every output's dimensions too,
  % its doubles in results.bin. Warnings are silenced: only outcomes count.
  warning('off', 'all');
  calls = read_calls(folder);
  res = fopen(fullfile(folder, 'results.txt'), 'w');
  rbin = fopen(fullfile(folder, 'results.bin'), 'w');
  for index = 1:numel(calls)
    c = calls(index);
    out = cell(1, max(c.nout, 1));
    try
      [out{:}] = feval(c.plugin, c.args{:});
      outcome = 'ok';
    catch err
      outcome = err.identifier;
      if isempty(outcome)
        outcome = 'unidentified';
      end
      out = {};
    end
    if !keep_outputs
      out = {};
    end
    fprintf(res, 'result %d %s %d\n', index - 1, outcome, numel(out));
    for k = 1:numel(out)
      write_output(res, rbin, out{k});
    end
  end
  fclose(res); fclose(rbin);
end

function write_output(res, rbin, x)
  % "out <rank> <d1> ... <dr>", its doubles in rbin; a struct as "out struct
  % <fields>", then per field "field <name>" and its output.
  if isstruct(x)
    names = fieldnames(x);
    fprintf(res, 'out struct %d\n', numel(names));
    for k = 1:numel(names)
      fprintf(res, 'field %s\n', names{k});
      write_output(res, rbin, x.(names{k}));
    end
    return;
  end
  d = size(x);
  fprintf(res, 'out %d%s\n', numel(d), sprintf(' %d', d));
  fwrite(rbin, x(:), 'double');
end
