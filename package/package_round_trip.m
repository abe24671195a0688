function package_round_trip(tarball, top, refdir)
  % Installs the Octave package `tarball` into a scratch prefix (never the
  % user's or the system's package list), loads it, checks that pkg reports
  % the version of `top`/VERSION, that the user guide and the examples of
  % `top` were installed and that the demo runs from the package, and
  % compares its plug-ins with those of the CMake build in `refdir`. Exits
  % non-zero on failure.
  try
    version = strtrim(fileread(fullfile(top, 'VERSION')));
    plugins = plugin_names(top);
    scratch = tempname();
    mkdir(scratch);
    confirm_recursive_rmdir(false);
    remove_scratch = onCleanup(@() rmdir(scratch, 's'));
    pkg('prefix', fullfile(scratch, 'packages'), fullfile(scratch, 'packages'));
    pkg('local_list', fullfile(scratch, 'octave_packages'));
    fprintf('package: installing %s\n', tarball);
    pkg('install', '-local', tarball);
    pkg('load', 'tvpmex');
    info = pkg('list', 'tvpmex');
    if numel(info) ~= 1 || ~strcmp(info{1}.version, version)
      error('package:wrongVersion', 'pkg does not list tvpmex %s as installed', version);
    end
    check_installed_extras(info{1}.dir, top, scratch);
    check_against_reference(info{1}.dir, refdir, plugins, version, @() pkg('unload', 'tvpmex'));
    % -local, as it was installed: run as root, a plain uninstall is global,
    % leaves the package in the scratch list and rewrites, or deletes, the
    % system's global list.
    pkg('uninstall', '-local', 'tvpmex');
    if ~isempty(pkg('list', 'tvpmex')) || isfolder(info{1}.dir)
      error('package:notUninstalled', 'pkg uninstall -local tvpmex left it listed or its folder %s', info{1}.dir);
    end
    fprintf('package: tvpmex %s installs, loads and matches the CMake build\n', version);
  catch err
    fprintf(2, 'package round trip FAILED: %s\n', err.message);
    exit(1);
  end
end

function check_installed_extras(installed, top, scratch)
  % The guide, every example and the toolbox with its data come with the package;
  % the demo, if there is one, runs from it in a few sweeps and writes its
  % plot.
  if exist(fullfile(top, 'docs', 'user-guide.md'), 'file') == 2 && ...
     exist(fullfile(installed, 'doc', 'user-guide.md'), 'file') ~= 2
    error('package:noGuide', 'the user guide is not installed in %s', fullfile(installed, 'doc'));
  end
  examples = [dir(fullfile(top, 'examples', '*.m')); dir(fullfile(top, 'toolbox', '*.m'))];
  for k = 1:numel(examples)
    [~, name] = fileparts(examples(k).name);
    if ~strcmp(which(name), fullfile(installed, [name '.m']))
      error('package:noExample', 'example %s resolves to "%s", not to the package in %s', ...
            name, which(name), installed);
    end
  end
  csv = fullfile('data', 'us_macro_quarterly.csv');
  if exist(fullfile(top, 'toolbox', csv), 'file') == 2 && exist(fullfile(installed, csv), 'file') ~= 2
    error('package:noData', 'the toolbox''s data file is not installed in %s', installed);
  end
  if exist(fullfile(top, 'examples', 'tvp_gibbs_demo.m'), 'file') == 2
    png = fullfile(scratch, 'tvp_gibbs_demo.png');
    out = [];
    evalc(['out = tvp_gibbs_demo(''sweeps'', 5, ''burnin'', 1, ''T'', 20, ''every'', 0, ' ...
           '''output'', png);']);
    if ~isstruct(out) || ~isfield(out, 'beta_mean') || ~all(isfinite(out.beta_mean(:)))
      error('package:demoFailed', 'tvp_gibbs_demo from the package gave no finite posterior mean path');
    end
    fid = fopen(png, 'r');
    if fid < 0
      error('package:demoFailed', 'tvp_gibbs_demo from the package wrote no plot to %s', png);
    end
    magic = fread(fid, 8, 'uint8=>uint8')';
    fclose(fid);
    if ~isequal(magic, uint8([137 80 78 71 13 10 26 10]))
      error('package:demoFailed', 'the plot tvp_gibbs_demo wrote from the package is not a PNG');
    end
    fprintf('  tvp_gibbs_demo runs from the package and writes its plot\n');
  end
end
