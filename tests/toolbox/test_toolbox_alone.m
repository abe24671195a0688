function test_toolbox_alone()
  % The toolbox needs nothing but itself and the plug-ins: a fresh
  % octave-cli (no start-up files, the default path restored) with only
  % build/mex and toolbox/ added runs the example of `help tvp_var` as
  % printed (its sample from 1969Q4: the placeholder 1959Q1 left out, as
  % the guide does), the impulse responses of its draws and their plot. A function
  % the toolbox calls from another folder (the examples', the tests') is
  % not found there, and the run fails naming it.
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  toolbox = fullfile(top, 'toolbox');
  mexdir = fileparts(which('quorvel'));
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if ~exist(octave, 'file')
    octave = 'octave-cli';
  end
  scratch = tempname();
  mkdir(scratch);
  cleanup = onCleanup(@() remove_folder(scratch));

  text = help('tvp_var');
  example = regexp(text, 'Example:\s*\n(.*?)\n\s*\n', 'tokens', 'once');
  if isempty(example) || isempty(strfind(example{1}, 'tvp_var('))
    error('alone:noExample', 'the help of tvp_var has no Example section that calls tvp_var');
  end
  script = fullfile(scratch, 'alone_run.m');
  fid = fopen(script, 'w');
  fprintf(fid, '%s\n', example{1});
  fprintf(fid, [ ...
    'if exist(''tvp_gibbs_demo'') || exist(''expect_error'')\n' ...
    '  error(''alone:path'', ''more than the toolbox is on the path'');\n' ...
    'end\n' ...
    'if post.kept ~= 100 || abs(post.dates(1) - 1969.75) > 1e-9\n' ...
    '  error(''alone:run'', ''%%d draws kept, from %%g: not 1969Q4, the placeholder 1959Q1 kept?'', post.kept, post.dates(1));\n' ...
    'end\n' ...
    'irf = tvp_irf(post, post.dates([1 end]), 8);\n' ...
    'tvp_plot_irf(fullfile(pwd(), ''irf.png''), irf, 3);\n' ...
    'disp(''alone: done'');\n']);
  fclose(fid);

  % The child's own path: the default one and the two folders, nothing of
  % this process's. One BLAS thread, as the help advises; a bounded time.
  code = sprintf(['restoredefaultpath(); addpath(''%s''); addpath(''%s''); ' ...
                  'try, alone_run(); catch err, disp(err.message); exit(1); end'], mexdir, toolbox);
  command = sprintf(['cd %s && OPENBLAS_NUM_THREADS=1 timeout -k 10 300 %s --norc --no-history ' ...
                     '--no-window-system --eval "%s" 2>&1'], shell_quote(scratch), octave, code);
  [status, out] = system(command);
  if status ~= 0 || isempty(strfind(out, 'alone: done'))
    error('alone:failed', 'the toolbox alone (status %d):\n%s', status, out);
  end
  if ~exist(fullfile(scratch, 'irf.png'), 'file')
    error('alone:noPlot', 'the toolbox alone wrote no plot:\n%s', out);
  end
end

function remove_folder(folder)
  if exist(folder, 'dir')
    state = confirm_recursive_rmdir(false);
    rmdir(folder, 's');
    confirm_recursive_rmdir(state);
  end
end

function q = shell_quote(s)
  q = ['''' strrep(s, '''', '''\''''') ''''];
end
