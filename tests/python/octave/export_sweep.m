function export_sweep(plugin, folder)
  % Writes the bad-input table of the reliability sweep for one plug-in
  % (tests/reliability/sweep_cases.m) as calls for run_calls and for
  % tests/python: folder/calls.txt and calls.bin. Values Python has no
  % counterpart for (cells, structs, function handles, sparse matrices)
  % and the calls made only under the sweep's memory limit are left out;
  % folder/left_out.txt names them.
  cases = sweep_cases(plugin);
  txt = fopen(fullfile(folder, 'calls.txt'), 'w');
  bin = fopen(fullfile(folder, 'calls.bin'), 'w');
  out = fopen(fullfile(folder, 'left_out.txt'), 'w');
  for k = 1:numel(cases)
    c = cases(k);
    encodable = !any(cellfun(@(x) iscell(x) || isstruct(x) || issparse(x) || is_function_handle(x), c.args));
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

function write_arg(txt, bin, x)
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
