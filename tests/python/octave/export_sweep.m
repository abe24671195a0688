function export_sweep(plugin, folder)
  % Writes the bad-input table of the reliability sweep for one plug-in
  % (tests/reliability/sweep_cases.m) as calls for run_calls and for
  % tests/python: folder/calls.txt and calls.bin. A 1 x 1 struct goes as
  % a dict, its cells as lists and its char rows as str; values Python has
  % no counterpart for, or reads by other rules by design (cells as
  % arguments, struct arrays, function handles, sparse matrices), and the
  % calls made only under the sweep's memory limit are left out;
  % folder/left_out.txt names them.
  cases = sweep_cases(plugin);
  txt = fopen(fullfile(folder, 'calls.txt'), 'w');
  bin = fopen(fullfile(folder, 'calls.bin'), 'w');
  out = fopen(fullfile(folder, 'left_out.txt'), 'w');
  for k = 1:numel(cases)
    c = cases(k);
    encodable = all(cellfun(@(x) !iscell(x) && encodable_value(x, true), c.args));
    if !encodable || !isempty(strfind(c.label, 'memory limit'))
      fprintf(out, '%s\n', c.label);
      continue;
    end
    fprintf(txt, 'call %d %d %s %s\n', c.nout, numel(c.args), plugin, c.label);
    for a = 1:numel(c.args)
      write_arg(txt, bin, c.args{a});
    end
  end
  fclose(txt); fclose(bin); fclose(out);
end

function ok = encodable_value(x, top)
  % An array, a char row, a cell of those (inside a struct) or, at the top,
  % a 1 x 1 struct of those.
  if isstruct(x)
    ok = top && numel(x) == 1 && all(cellfun(@(f) encodable_value(f, false), struct2cell(x)));
  elseif iscell(x)
    ok = !top && all(cellfun(@(e) !iscell(e) && !isstruct(e) && encodable_value(e, false), x(:)'));
  else
    ok = !issparse(x) && !is_function_handle(x);
  end
end

function write_arg(txt, bin, x)
  % The format of tests/python/calls_io.py.
  if isstruct(x)
    names = fieldnames(x);
    fprintf(txt, 'arg struct %d 2 1 1\n', numel(names));
    for k = 1:numel(names)
      fprintf(txt, 'field %s\n', names{k});
      write_arg(txt, bin, x.(names{k}));
    end
    return;
  end
  if iscell(x)
    d = size(x);
    fprintf(txt, 'arg cell 0 %d%s\n', numel(d), sprintf(' %d', d));
    for k = 1:numel(x)
      write_arg(txt, bin, x{k});
    end
    return;
  end
  cls = class(x);
  d = size(x);
  fprintf(txt, 'arg %s %d %d%s\n', cls, iscomplex(x), numel(d), sprintf(' %d', d));
  stored = cls;
  if strcmp(cls, 'logical')
    stored = 'uint8';
  elseif strcmp(cls, 'char')
    stored = 'uint16';
  end
  fwrite(bin, real(x(:)), stored);
  if iscomplex(x)
    fwrite(bin, imag(x(:)), stored);
  end
end
