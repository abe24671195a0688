function ds = tvp_read_csv(file)
%TVP_READ_CSV  Read a data file of numbers with one header line.
%   ds = tvp_read_csv(file)
%
%   The file holds comma-separated columns with their names on the first
%   line (names may be quoted) and one numeric row per period below. It
%   returns a struct with
%     names   1 x c cell of the column names, in file order
%     values  T0 x c double, one row per line of data
%     dates   T0 x 1 decimal dates year + (quarter - 1)/4 when the file has
%             columns year and quarter (year + (month - 1)/12 for year and
%             month; the row number otherwise)
%     labels  T0 x 1 cell of date labels ('1959Q1', '1959-01' or the row)
%   A field of ds named after each column holds that column as well.
%
%   A missing value (an empty field, NA or NaN) is read as NaN;
%   TVP_VAR_DATA refuses it in the rows it uses.
%
%   Example:
%     ds = tvp_read_csv(fullfile(fileparts(which('tvp_var')), 'data', 'us_macro_quarterly.csv'));
%     data = [ds.infl ds.unemp ds.tbilrate];
%
%   See also TVP_VAR_DATA, TVP_US_EXAMPLE.

  text = fileread(file);
  lines = regexp(text, '\r?\n', 'split');
  lines = lines(~cellfun(@(s) isempty(strtrim(s)), lines));
  if isempty(lines)
    error('tvp_read_csv:empty', 'no header line in %s', file);
  end
  names = strtrim(strsplit(lines{1}, ','));
  names = regexprep(names, '^"(.*)"$', '$1');
  c = numel(names);
  values = NaN(numel(lines) - 1, c);
  for r = 2:numel(lines)
    fields = strsplit(lines{r}, ',');
    if numel(fields) ~= c
      error('tvp_read_csv:badRow', 'line %d of %s has %d fields, the header %d', ...
            r, file, numel(fields), c);
    end
    x = str2double(strtrim(fields));
    bad = isnan(x) & cellfun(@(s) isempty(regexpi(strtrim(s), '^(|na|nan)$', 'once')), fields);
    if any(bad)
      error('tvp_read_csv:notNumber', 'line %d of %s: "%s" is not a number', ...
            r, file, strtrim(fields{find(bad, 1)}));
    end
    values(r - 1, :) = x;
  end
  ds = struct('names', {names}, 'values', values);
  for k = 1:c
    field = matlab.lang.makeValidName(names{k});
    if ~any(strcmp(field, {'names', 'values', 'dates', 'labels'}))
      ds.(field) = values(:, k);
    end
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
