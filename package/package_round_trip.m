function package_round_trip(tarball, top, refdir)
  % Installs the Octave package `tarball` into a scratch prefix (never the
  % user's or the system's package list), loads it, checks that pkg reports
  % the version of `top`/VERSION, and compares its plug-ins with those of
  % the CMake build in `refdir`. Exits non-zero on failure.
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
    check_against_reference(info{1}.dir, refdir, plugins, version, @() pkg('unload', 'tvpmex'));
    pkg('uninstall', 'tvpmex');
    fprintf('package: tvpmex %s installs, loads and matches the CMake build\n', version);
  catch err
    fprintf(2, 'package round trip FAILED: %s\n', err.message);
    exit(1);
  end
end
