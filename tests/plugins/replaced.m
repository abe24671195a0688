function args = replaced(args, varargin)
  % args with args{i} = v for every pair i, v: a call of a table with some
  % of its inputs changed.
  for k = 1:2:numel(varargin)
    args{varargin{k}} = varargin{k + 1};
  end
end
