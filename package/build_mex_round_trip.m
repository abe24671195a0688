function build_mex_round_trip(top, refdir)
  % Runs build_mex.m of `top` into a scratch folder whose path holds a
  % space, then compares the plug-ins it built with those of the CMake
  % build in `refdir`. Exits non-zero on failure.
  try
    version = strtrim(fileread(fullfile(top, 'VERSION')));
    scratch = tempname();
    confirm_recursive_rmdir(false);
    remove_scratch = onCleanup(@() rmdir(scratch, 's'));
    addpath(top);
    outdir = build_mex(fullfile(scratch, 'plug-ins with spaces'));
    addpath(outdir);
    check_against_reference(outdir, refdir, plugin_names(top), version, @() rmpath(outdir));
    fprintf('build_mex: the plug-ins it builds match the CMake build\n');
  catch err
    fprintf(2, 'build_mex round trip FAILED: %s\n', err.message);
    exit(1);
  end
end
