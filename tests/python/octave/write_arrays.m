function write_arrays(folder, varargin)
  % write_arrays(folder, name1, value1, name2, value2, ...) appends each
  % value, as doubles in column-major order, to folder/arrays.bin and a
  % line "name dims..." to folder/arrays.txt (read_octave_arrays in
  % tests/python/conftest.py reads them back).
  txt = fopen(fullfile(folder, 'arrays.txt'), 'a');
  bin = fopen(fullfile(folder, 'arrays.bin'), 'a');
  for k = 1:2:numel(varargin)
    x = double(varargin{k + 1});
    fprintf(txt, '%s%s\n', varargin{k}, sprintf(' %d', size(x)));
    fwrite(bin, x(:), 'double');
  end
  fclose(txt);
  fclose(bin);
end
