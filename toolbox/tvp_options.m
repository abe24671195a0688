function opt = tvp_options(opt, args, caller)
%TVP_OPTIONS  Name, value pairs over a struct of defaults.
%   opt = tvp_options(defaults, {name, value, ...}, caller)
%
%   Each name must be a field of defaults (case-sensitive); its value
%   replaces the default. A struct among the pairs (where a name would
%   stand) sets every field it has, as if its fields were given as pairs. Errors with the identifier <caller>:badOption on an odd
%   count, a name that is not a string or an unknown name.

  expanded = {};
  i = 1;
  while i <= numel(args)
    if isstruct(args{i}) && isscalar(args{i})
      f = fieldnames(args{i});
      expanded = [expanded, reshape([f'; struct2cell(args{i})'], 1, [])];  %#ok<AGROW>
      i = i + 1;
    else
      expanded = [expanded, args(i:min(i + 1, numel(args)))];  %#ok<AGROW>
      i = i + 2;
    end
  end
  args = expanded;
  if mod(numel(args), 2) ~= 0
    error([caller ':badOption'], 'options come in name, value pairs');
  end
  for i = 1:2:numel(args)
    name = args{i};
    if ~ischar(name) || ~isfield(opt, name)
      if ischar(name)
        shown = ['''' name ''''];
      else
        shown = ['of class ' class(name)];
      end
      error([caller ':badOption'], 'unknown option %s; the options are %s', shown, ...
            strjoin(fieldnames(opt)', ', '));
    end
    opt.(name) = args{i + 1};
  end
end
