function outdir = build_mex(outdir)
%BUILD_MEX  Build the tvpmex plug-ins from source, inside MATLAB or GNU Octave.
%   build_mex           builds the plug-ins (vexlo, tramid, quorvel, plindor)
%                       into build/mex-matlab (MATLAB) or build/mex-octave
%                       (Octave)
%   build_mex(outdir)   builds them into the folder outdir
%   d = build_mex(...)  returns the folder; addpath(d) makes them callable
%
%   The sources, the plug-ins and the compiler flags are those of
%   sources.list. The core is compiled once and linked into every plug-in;
%   each plug-in's help text is written beside it, so that `help vexlo`
%   works where `vexlo` does.
%
%   Every result of the plug-ins is fixed to the last bit, so the compiler
%   must not fuse a multiply and an add or reorder sums: sources.list gives
%   the flags that forbid it for GCC and Clang and for Microsoft C++.
%
%   The plug-ins link no BLAS or LAPACK: their inverse is their own, so
%   whichever library the host has loaded cannot change a bit of a result.
%
%   MATLAB: uses `mex` with the compiler chosen by `mex -setup C++` (it must
%   know C++17). -R2018a from R2018a on, -largeArrayDims before.
%   Octave: uses mkoctfile --mex.
%
%   See also VEXLO, TRAMID, QUORVEL, PLINDOR.

  root = fileparts(mfilename('fullpath'));
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 1 || isempty(outdir)
    if in_octave
      outdir = fullfile(root, 'build', 'mex-octave');
    else
      outdir = fullfile(root, 'build', 'mex-matlab');
    end
  end
  ensure_folder(outdir);

  version = strtrim(fileread(fullfile(root, 'VERSION')));
  list = read_sources(fullfile(root, 'sources.list'));
  compiled = list.compiled;
  plugins = list.plugins;

  % Objects go to a scratch folder, one subfolder per source folder, so that
  % mex/gateway.cpp and vexlo/gateway.cpp cannot overwrite each other.
  objdir = tempname();
  ensure_folder(objdir);
  remove_objects = onCleanup(@() remove_tree(objdir));

  if in_octave
    tool = octave_tool(root, list);
    % mkoctfile takes its compiler flags from the environment.
    old_flags = getenv('CXXFLAGS');
    setenv('CXXFLAGS', tool.cxxflags);
    restore_flags = onCleanup(@() setenv('CXXFLAGS', old_flags));  %#ok<NASGU>
  else
    tool = matlab_tool(root, list);
  end

  % mkoctfile hands its arguments to a shell unquoted: in Octave the
  % sources are named from the top of the tree (cd there) and each plug-in
  % is linked in the scratch folder and moved into outdir, so that a space
  % in either path does no harm.
  if in_octave
    back = pwd();
    cd(root);
    restore_folder = onCleanup(@() cd(back));  %#ok<NASGU>
    source_of = @(file) file;
  else
    source_of = @(file) fullfile(root, file);
  end
  objects = cell(1, numel(compiled));
  for k = 1:numel(compiled)
    fprintf('build_mex: compiling %s\n', compiled{k});
    objects{k} = compile_one(tool, source_of(compiled{k}), fullfile(objdir, fileparts(compiled{k})));
  end
  for k = 1:numel(plugins)
    name = plugins(k).name;
    fprintf('build_mex: linking %s\n', name);
    link_one(tool, name, source_of(plugins(k).gateway), objects, outdir, objdir);
    write_help(fullfile(root, 'help', [name '.m.in']), fullfile(outdir, [name '.m']), version);
  end
  fprintf('build_mex: tvpmex %s built into %s\n', version, outdir);
end

function list = read_sources(file)
  % sources.list: "standard <c++NN>", "cxxflag <compiler> <flag>",
  % "linkflag <system> <flag>", "core <file>", "host <file>",
  % "python <file>", "plugin <name> <file>", with '#' comments. Core and
  % host files are compiled alike here: every plug-in is linked with all of
  % them; the Python host's files are setup.py's.
  text = fileread(file);
  lines = regexp(text, '\r?\n', 'split');
  list.standard = '';
  list.cxxflags = struct('gnu', {{}}, 'gcc', {{}}, 'clang', {{}}, 'msvc', {{}});
  list.linkflags = struct('linux', {{}});
  list.compiled = {};
  list.plugins = struct('name', {}, 'gateway', {});
  for k = 1:numel(lines)
    line = strtrim(regexprep(lines{k}, '#.*', ''));
    if isempty(line)
      continue;
    end
    fields = regexp(line, '\s+', 'split');
    switch fields{1}
      case 'standard'
        list.standard = fields{2};
      case 'cxxflag'
        list.cxxflags.(fields{2}){end + 1} = fields{3};
      case 'linkflag'
        list.linkflags.(fields{2}){end + 1} = fields{3};
      case {'core', 'host'}
        list.compiled{end + 1} = fields{2};
      case 'python'
        % built by setup.py
      case 'plugin'
        list.plugins(end + 1) = struct('name', fields{2}, 'gateway', fields{3});
      otherwise
        error('build_mex:badSourceList', 'sources.list, line %d: unknown kind "%s".', k, fields{1});
    end
  end
end

function flags = gnu_flags(list, compiler)
  % The compile flags of sources.list for GCC or Clang ('gcc', 'clang').
  flags = [{['-std=' list.standard]}, list.cxxflags.gnu, list.cxxflags.(compiler)];
end

function tool = octave_tool(root, list)
  % Octave's own flags, plus the language level and the flags of
  % sources.list.
  tool.host = 'octave';
  compiler = 'gcc';
  if ~isempty(strfind(mkoctfile('-p', 'CXX'), 'clang'))
    compiler = 'clang';
  end
  tool.cxxflags = strjoin([{strtrim(mkoctfile('-p', 'CXXFLAGS'))}, gnu_flags(list, compiler), {'-DNDEBUG'}], ' ');
  tool.common = {'-I.'};  % the build runs in the top folder of the sources
  tool.libs = {};
  if isunix() && ~ismac()
    tool.libs = list.linkflags.linux;
  end
  tool.object_ext = '.o';
end

function tool = matlab_tool(root, list)
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('build_mex:noCompiler', 'No C++ compiler is selected for mex; run "mex -setup C++" first.');
  end
  if verLessThan('matlab', '9.4')
    api = '-largeArrayDims';
  else
    api = '-R2018a';
  end
  tool.host = 'matlab';
  tool.common = {api, '-O', ['-I' root]};
  name = lower(compiler.ShortName);
  if ~isempty(strfind(name, 'msvc'))
    tool.common{end + 1} = strjoin([{'COMPFLAGS=$COMPFLAGS', ['/std:' list.standard]}, list.cxxflags.msvc], ' ');
  elseif ~isempty(strfind(name, 'clang'))
    tool.common{end + 1} = strjoin([{'CXXFLAGS=$CXXFLAGS'}, gnu_flags(list, 'clang')], ' ');
  else
    tool.common{end + 1} = strjoin([{'CXXFLAGS=$CXXFLAGS'}, gnu_flags(list, 'gcc')], ' ');
  end
  tool.libs = {};
  if isunix() && ~ismac()
    tool.libs = cellfun(@(f) ['LDFLAGS=$LDFLAGS ' f], list.linkflags.linux, 'UniformOutput', false);
  end
  if ispc()
    tool.object_ext = '.obj';
  else
    tool.object_ext = '.o';
  end
end

function object = compile_one(tool, source, folder)
  ensure_folder(folder);
  [~, base] = fileparts(source);
  object = fullfile(folder, [base tool.object_ext]);
  if strcmp(tool.host, 'octave')
    run_mkoctfile([{'--mex', '-c'}, tool.common, {source, '-o', object}]);
  else
    mex(tool.common{:}, '-c', source, '-outdir', folder);
  end
end

function link_one(tool, name, gateway, objects, outdir, objdir)
  if strcmp(tool.host, 'octave')
    linked = fullfile(objdir, [name '.mex']);
    run_mkoctfile([{'--mex'}, tool.common, {gateway}, objects, tool.libs, {'-o', linked}]);
    [ok, message] = movefile(linked, fullfile(outdir, [name '.mex']), 'f');
    if ~ok
      error('build_mex:cannotWrite', 'Cannot write %s: %s', fullfile(outdir, [name '.mex']), message);
    end
  else
    mex(tool.common{:}, gateway, objects{:}, tool.libs{:}, '-output', name, '-outdir', outdir);
  end
end

function run_mkoctfile(args)
  [output, status] = mkoctfile(args{:});
  if status ~= 0
    error('build_mex:compileFailed', 'mkoctfile %s failed:\n%s', strjoin(args, ' '), output);
  end
end

function write_help(template, target, version)
  if exist(template, 'file') ~= 2
    return;
  end
  text = strrep(fileread(template), '@VERSION@', version);
  fid = fopen(target, 'w');
  if fid < 0
    error('build_mex:cannotWrite', 'Cannot write %s.', target);
  end
  fwrite(fid, text);
  fclose(fid);
end

function remove_tree(folder)
  % The object folder is build_mex's own scratch space. An interactive Octave
  % asks before removing a folder tree unless told not to.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    old = confirm_recursive_rmdir(false);
    restore = onCleanup(@() confirm_recursive_rmdir(old));  %#ok<NASGU>
  end
  if exist(folder, 'dir') == 7
    rmdir(folder, 's');
  end
end

function ensure_folder(folder)
  if exist(folder, 'dir') ~= 7
    [ok, message] = mkdir(folder);
    if ~ok
      error('build_mex:cannotWrite', 'Cannot create %s: %s', folder, message);
    end
  end
end

function words = split_words(text)
  words = regexp(strtrim(text), '\s+', 'split');
  words = words(~cellfun(@isempty, words));
end
