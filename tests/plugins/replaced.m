function args = replaced(args, varargin)
  % args with args{i} = v for every pair i, v: a call's inputs with some
  % slots changed.
  for k = 1:2:numel(varargin)
    args{varargin{k}} = varargin{k + 1};
  end
end
