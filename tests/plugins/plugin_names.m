function names = plugin_names(top)
  % The plug-ins named in top/sources.list ("plugin <name> <gateway>"
  % lines), in list order. Without top, the tree this file belongs to.
  if nargin < 1
    top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  end
  text = fileread(fullfile(top, 'sources.list'));
  tokens = regexp(text, '(?m)^\s*plugin\s+(\S+)', 'tokens');
  names = cellfun(@(t) t{1}, tokens, 'UniformOutput', false);
end
