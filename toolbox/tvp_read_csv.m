function ds = tvp_read_csv(file)
%TVP_READ_CSV  Read a data file of comma-separated numbers, with or without a header line.
%   ds = tvp_read_csv(file)
%
%   The file holds comma-separated columns, one numeric row per period. Its
%   first line holds the columns' names (names may be quoted) unless every
%   field of it is a number or a missing value: then it is the first row of
%   data and the columns are named y1, y2, ... (a file that csvwrite or
%   dlmwrite wrote has no header line). It returns a struct with
%     names   1 x c cell of the column names, in file order
%     values  T0 x c double, one row per line of data
%     dates   T0 x 1 decimal dates year + (quarter - 1)/4 when the file has
%             columns year and quarter (year + (month - 1)/12 for year and
%             month; the row number otherwise)
%     labels  T0 x 1 cell of date labels ('1959Q1', '1959-01' or the row)
%   A field of ds named after each column holds that column as well. Names
%   that would give the same field (two columns named x, or 1 and x1) are
%   made unique, x, x_1, x_2, ..., in ds.names as well, with the warning
%   tvp_read_csv:duplicateNames; so is a column named names, values, dates
%   or labels.
%
%   A missing value (an empty field, NA or NaN) is read as NaN;
%   TVP_VAR_DATA refuses it in the rows it uses. Blank lines are skipped.
%
%   Errors, each naming the file: tvp_read_csv:badFile (file is not a
%   file name), tvp_read_csv:noFile (no such file, or it cannot be read),
%   tvp_read_csv:empty (no line), tvp_read_csv:badRow (a line with another
%   number of fields than the first), tvp_read_csv:notNumber (a field of
%   data that is not a number).
%
%   Example:
%     ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
%     data = [ds.infl ds.unemp ds.tbilrate];
%
%   See also TVP_VAR_DATA, TVP_US_EXAMPLE.

  if ~ischar(file) || isempty(file) || size(file, 1) ~= 1
    error('tvp_read_csv:badFile', 'the file must be given by its name, a string; got a %s', ...
          class(file));
  end
  fid = -1;
  if exist(file, 'file') == 2
    fid = fopen(file, 'r');
  end
  if fid < 0
    error('tvp_read_csv:noFile', 'cannot open %s: no such file, or not readable', file);
  end
  text = fread(fid, Inf, '*char')';
  fclose(fid);
  lines = regexp(text, '\r?\n', 'split');
  numbers = 1:numel(lines);               % the lines' numbers in the file, for the messages
  filled = ~cellfun(@(s) isempty(strtrim(s)), lines);
  lines = lines(filled);
  numbers = numbers(filled);
  if isempty(lines)
    error('tvp_read_csv:empty', '%s has no line of names or numbers', file);
  end
  first = strtrim(strsplit(lines{1}, ','));
  header = ~all(is_number(first) | is_missing(first));
  c = numel(first);
  if header
    names = regexprep(first, '^"(.*)"$', '$1');
    data = 2:numel(lines);
  else
    names = arrayfun(@(i) sprintf('y%d', i), 1:c, 'UniformOutput', false);
    data = 1:numel(lines);
  end
  values = NaN(numel(data), c);
  for r = 1:numel(data)
    fields = strtrim(strsplit(lines{data(r)}, ','));
    if numel(fields) ~= c
      error('tvp_read_csv:badRow', 'line %d of %s has %d fields, line %d has %d', ...
            numbers(data(r)), file, numel(fields), numbers(1), c);
    end
    bad = ~is_number(fields) & ~is_missing(fields);
    if any(bad)
      error('tvp_read_csv:notNumber', 'line %d of %s: "%s" is not a number', ...
            numbers(data(r)), file, fields{find(bad, 1)});
    end
    values(r, :) = str2double(fields);
  end

  reserved = {'names', 'values', 'dates', 'labels'};
  fields = matlab.lang.makeValidName(names);
  unique_fields = matlab.lang.makeUniqueStrings(fields, reserved);
  renamed = find(~strcmp(fields, unique_fields));
  if ~isempty(renamed)
    names(renamed) = unique_fields(renamed);
    shown = arrayfun(@(k) sprintf('column %d as %s', k, names{k}), renamed, 'UniformOutput', false);
    warning('tvp_read_csv:duplicateNames', ...
            'columns of %s share a name (or take a field name of ds''s own); read %s', file, ...
            strjoin(shown, ', '));
  end
  ds = struct('names', {names}, 'values', values);
  for k = 1:c
    ds.(unique_fields{k}) = values(:, k);
  end
  year = find(strcmpi(names, 'year'), 1);
  quarter = find(strcmpi(names, 'quarter'), 1);
  month = find(strcmpi(names, 'month'), 1);
  T0 = size(values, 1);
  if ~isempty(year) && ~isempty(quarter)
    ds.dates = values(:, year) + (values(:, quarter) - 1) / 4;
    ds.labels = arrayfun(@(y, q) sprintf('%dQ%d', y, q), values(:, year), values(:, quarter), ...
                         'UniformOutput', false);
  elseif ~isempty(year) && ~isempty(month)
    ds.dates = values(:, year) + (values(:, month) - 1) / 12;
    ds.labels = arrayfun(@(y, m) sprintf('%d-%02d', y, m), values(:, year), values(:, month), ...
                         'UniformOutput', false);
  else
    ds.dates = (1:T0)';
    ds.labels = arrayfun(@(t) sprintf('%d', t), (1:T0)', 'UniformOutput', false);
  end
end

function yes = is_number(fields)
  % A field that reads as a number: str2double gives NaN for anything else
  % (and for NaN itself, which is_missing takes).
  yes = ~isnan(str2double(fields));
end

function yes = is_missing(fields)
  yes = ismember(lower(fields), {'', 'na', 'nan'});
end
