function check_against_reference(folder, refdir, plugins, version, detach)
  % The plug-ins found first on the path must be the .mex files in `folder`,
  % with their help texts beside them stamped with `version`; their outputs
  % must equal, bit for bit, those of the plug-ins in `refdir` (the CMake
  % build). detach() takes `folder` off the path afterwards.
  for k = 1:numel(plugins)
    name = plugins{k};
    found = which(name);
    if ~strcmp(found, fullfile(folder, [name '.mex']))
      error('check:wrongPlugin', '%s resolves to "%s", expected it in %s', name, found, folder);
    end
    text = evalc(['help ' name]);
    if isempty(strfind(text, ['tvpmex ' version])) || isempty(strfind(text, [name ':inputCount']))
      error('check:noHelp', 'help %s does not show the help text of tvpmex %s:\n%s', name, version, text);
    end
  end
  got = tvp_smoke(plugins);

  detach();
  addpath(refdir);
  clear('functions');
  for k = 1:numel(plugins)
    if ~strcmp(which(plugins{k}), fullfile(refdir, [plugins{k} '.mex']))
      error('check:wrongPlugin', 'reference %s resolves to "%s"', plugins{k}, which(plugins{k}));
    end
  end
  want = tvp_smoke(plugins);
  rmpath(refdir);

  for k = 1:numel(plugins)
    name = plugins{k};
    for j = 1:numel(want.(name))
      a = got.(name){j};
      b = want.(name){j};
      if ~isequal(size(a), size(b)) || ~isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'))
        error('check:differentBits', '%s output %d differs from the reference build', name, j);
      end
    end
    fprintf('  %-8s same bits as %s\n', name, refdir);
  end
end
