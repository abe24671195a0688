function names = plugin_names(top)
  % The plug-ins named in sources.list ("plugin <name> <gateway>" lines).
  text = fileread(fullfile(top, 'sources.list'));
  tokens = regexp(text, '(?m)^\s*plugin\s+(\S+)', 'tokens');
  names = cellfun(@(t) t{1}, tokens, 'UniformOutput', false);
end
