function calls = read_calls(folder)
  % The calls of folder/calls.txt, their inputs from calls.bin (the format
  % of tests/python/calls_io.py): a struct array with fields plugin, nout,
  % args and label.
  txt = fopen(fullfile(folder, 'calls.txt'), 'r');
  bin = fopen(fullfile(folder, 'calls.bin'), 'r');
  calls = struct('plugin', {}, 'nout', {}, 'args', {}, 'label', {});
  line = fgetl(txt);
  while ischar(line)
    head = strsplit(line, ' ');
    nargs = str2double(head{3});
    args = cell(1, nargs);
    for k = 1:nargs
      args{k} = read_arg(fgetl(txt), txt, bin);
    end
    calls(end + 1) = struct('plugin', head{4}, 'nout', str2double(head{2}), 'args', {args}, ...
                            'label', strjoin(head(5:end), ' '));
    line = fgetl(txt);
  end
  fclose(txt); fclose(bin);
end

function x = read_arg(line, txt, bin)
  % "arg <class> <complex> <rank> <d1> ... <dr>"; the data follow in bin in
  % column-major order, the real parts then the imaginary ones. A struct
  % ("arg struct <fields> 2 1 1") is followed by its fields, each a line
  % "field <name>" and an argument; a cell by its elements.
  f = strsplit(line, ' ');
  cls = f{2};
  if strcmp(cls, 'struct')
    x = struct();
    for k = 1:str2double(f{3})
      g = strsplit(fgetl(txt), ' ');
      x.(g{2}) = read_arg(fgetl(txt), txt, bin);
    end
    return;
  elseif strcmp(cls, 'cell')
    rank = str2double(f{4});
    x = cell(cellfun(@str2double, f(5:4 + rank)));
    for k = 1:numel(x)
      x{k} = read_arg(fgetl(txt), txt, bin);
    end
    return;
  end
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
