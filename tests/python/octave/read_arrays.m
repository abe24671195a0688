function s = read_arrays(folder)
  % The arrays write_octave_arrays (tests/python/conftest.py) wrote to
  % folder/in.txt and in.bin, as a struct of fields name -> array.
  s = struct();
  txt = fopen(fullfile(folder, 'in.txt'), 'r');
  bin = fopen(fullfile(folder, 'in.bin'), 'r');
  line = fgetl(txt);
  while ischar(line)
    parts = strsplit(strtrim(line), ' ');
    dims = cellfun(@str2double, parts(2:end));
    s.(parts{1}) = reshape(fread(bin, prod(dims), 'double'), dims);
    line = fgetl(txt);
  end
  fclose(txt);
  fclose(bin);
end
