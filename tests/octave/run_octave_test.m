function run_octave_test(name, mexdir)
  % Runs one test script with the plug-ins on the path; exits non-zero on
  % failure so that CTest sees it.
  addpath(mexdir);
  addpath(fileparts(mfilename('fullpath')));
  try
    feval(name);
  catch err
    fprintf(2, '%s FAILED: %s\n', name, err.message);
    for k = 1:numel(err.stack)
      fprintf(2, '  at %s line %d\n', err.stack(k).name, err.stack(k).line);
    end
    exit(1);
  end
  fprintf('%s passed\n', name);
end
