function run_calls(folder, keep_outputs)
  % Runs the calls of folder/calls.txt (their inputs in calls.bin, as
  % tests/python/calls_io.py writes them) with the plug-ins on the path, and
  % writes each call's outcome to folder/results.txt: "ok" or the error's
  % identifier; with keep_outputs, every output's dimensions too, its
  % doubles in results.bin. Warnings are silenced: only outcomes count here.
  warning('off', 'all');
  txt = fopen(fullfile(folder, 'calls.txt'), 'r');
  bin = fopen(fullfile(folder, 'calls.bin'), 'r');
  res = fopen(fullfile(folder, 'results.txt'), 'w');
  rbin = fopen(fullfile(folder, 'results.bin'), 'w');
  index = 0;
  line = fgetl(txt);
  while ischar(line)
    head = strsplit(line, ' ');
    nout = str2double(head{2});
    nargs = str2double(head{3});
    plugin = head{4};
    args = cell(1, nargs);
    for k = 1:nargs
      args{k} = read_arg(fgetl(txt), bin);
    end
    out = cell(1, max(nout, 1));
    try
      [out{:}] = feval(plugin, args{:});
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
    fprintf(res, 'result %d %s %d\n', index, outcome, numel(out));
    for k = 1:numel(out)
      d = size(out{k});
      fprintf(res, 'out %d%s\n', numel(d), sprintf(' %d', d));
      fwrite(rbin, out{k}(:), 'double');
    end
    index = index + 1;
    line = fgetl(txt);
  end
  fclose(txt); fclose(bin); fclose(res); fclose(rbin);
end

function x = read_arg(line, bin)
  % "arg <class> <complex> <rank> <d1> ... <dr>"; the data follow in bin in
  % column-major order, the real parts then the imaginary ones.
  f = strsplit(line, ' ');
  cls = f{2};
  is_complex = strcmp(f{3}, '1');
  rank = str2double(f{4});
  d = cellfun(@str2double, f(5:4 + rank));
  count = prod(d);
  stored = cls;
  if strcmp(cls, 'logical')
    stored = 'uint8';
  elseif strcmp(cls, 'char')
    stored = 'uint16';
  end
  if rank < 2
    d = [d, ones(1, 2 - rank)];
  end
  x = reshape(fread(bin, count, ['*' stored]), d);
  if is_complex
    % complex() last: Octave narrows a complex result of any other
    % operation whose imaginary parts are all zero to a real array.
    x = complex(x, reshape(fread(bin, count, ['*' stored]), d));
  end
  if strcmp(cls, 'logical')
    x = logical(x);
  elseif strcmp(cls, 'char')
    x = char(x);
  end
end
