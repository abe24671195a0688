function test_guide_example()
  % The code a user copies must run: every ```matlab block of
  % docs/user-guide.md, in order, in one workspace (the sweep, the chains,
  % the error and warning handling), and the Example section of each help
  % text (help/*.m.in), vexlo's and quorvel's in one workspace as quorvel's
  % help says. A block that fails is named by its line in the file. The
  % blocks run in a scratch folder, with the examples on the path as the
  % installed package has them, so that files they write go nowhere else.
  % What the texts state of plindor's jitter and warning, and of the help
  % examples' seeds, is checked against what the calls gave.
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(top, 'examples'));
  addpath(fullfile(top, 'toolbox'));
  scratch = tempname();
  mkdir(scratch);
  back = pwd();
  cd(scratch);
  cleanup = onCleanup(@() leave(back, scratch));

  guide = fullfile(top, 'docs', 'user-guide.md');
  [blocks, starts] = fenced_blocks(fileread(guide));
  if ~any(cellfun(@(b) ~isempty(strfind(b, 'quorvel(')), blocks))
    error('guide:noSweep', 'no matlab block of %s calls quorvel; was the fence renamed?', guide);
  end
  [ws, warned] = run_blocks(blocks, starts, guide, ...
                            {'K', 'T', 'beta', 'beta_mean', 'paths', 'worst', 'Es', 'Ez', 'Ws', 'Wz'});

  % The sweep ends with a posterior mean path near the simulated one
  % (0.101 in mean absolute error with the guide's seeds; a broken filter or
  % sampler lands far from it), and the chains drew distinct paths.
  if ~isequal(size(ws.beta_mean), [ws.K ws.T]) || ~all(isfinite(ws.beta_mean(:)))
    error('guide:badMean', 'the sweep gave a posterior mean path of size %s with non-finite values', ...
          mat2str(size(ws.beta_mean)));
  end
  err = mean(abs(ws.beta_mean(:) - ws.beta(:)));
  if ~(err < 0.25)
    error('guide:farMean', 'the posterior mean path is %.3f from the simulated one on average', err);
  end
  for c = 2:numel(ws.paths)
    if isequal(ws.paths{c}, ws.paths{1})
      error('guide:sameChains', 'chains 1 and %d drew the same path from different seeds', c);
    end
  end
  if ~(ws.worst > 0)
    error('guide:badEstimate', 'the smallest condition estimate is %g', ws.worst);
  end
  check_plindor_claims(ws.Es, ws.Ws, ws.Ez, ws.Wz, guide);
  at = find(~cellfun(@isempty, strfind(blocks, 'plindor(0)')));
  if numel(at) ~= 1 || ~strcmp(warned{at}, 'plindor:largeJitter')
    error('guide:plindorWarning', '%s: the block calling plindor(0) should warn plindor:largeJitter, as it says', ...
          guide);
  end

  % The help texts' examples: the plug-ins whose Example sections run in one
  % workspace, the variables the texts make claims about, and the warning
  % each section raises ('' for none: a section that does not mention a
  % warning must raise none).
  groups = {
    {'vexlo', 'quorvel'}, {'same'},                   ''
    {'tramid'},           {},                         ''
    {'plindor'},          {'Es', 'Ez', 'Ws', 'Wz'},   'plindor:largeJitter'
    {'vexsim'},           {},                         ''
    {'tramsim'},          {'same'},                   ''
    {'tvpgibbs'},         {'same'},                   ''
    {'tvpforecast'},      {},                         ''
  };
  for g = 1:rows(groups)
    [names, wanted, warning_id] = groups{g, :};
    code = {};
    where = [];
    for k = 1:numel(names)
      file = fullfile(top, 'help', [names{k} '.m.in']);
      [code{end + 1}, where(end + 1)] = help_example(file);  %#ok<AGROW>
    end
    source = ['the help of ' strjoin(names, ', ')];
    [got, warned] = run_blocks(code, where, source, wanted, true);
    missing = setdiff(wanted, fieldnames(got));
    if ~isempty(missing)
      error('guide:missingResult', '%s no longer defines %s', source, strjoin(missing, ', '));
    end
    if isfield(got, 'same') && ~isequal(got.same, true)
      error('guide:helpClaim', '%s: the same seed did not give the same draw', source);
    end
    if isfield(got, 'Es')
      check_plindor_claims(got.Es, got.Ws, got.Ez, got.Wz, source);
    end
    for k = 1:numel(warned)
      if ~strcmp(warned{k}, warning_id)
        error('guide:helpWarning', '%s: the example of %s raised "%s", where its text says "%s"', ...
              source, names{k}, warned{k}, warning_id);
      end
    end
  end

  % The README's calls of the four plug-ins (not its demo options, a run of
  % 5000 sweeps). The plug-ins are on the path already, so its addpath line
  % is left out.
  readme = fullfile(top, 'README.md');
  [blocks, starts] = fenced_blocks(fileread(readme));
  calls = cellfun(@(b) ~isempty(strfind(b, 'plindor(')) && isempty(strfind(b, 'tvp_gibbs_demo')), blocks);
  if ~any(calls)
    error('guide:noReadmeCalls', 'no matlab block of %s calls the plug-ins', readme);
  end
  blocks = regexprep(blocks(calls), '(^|\n)addpath[^\n]*', '$1');
  [got, warned] = run_blocks(blocks, starts(calls), readme, {'Bdraw', 'W', 'E'}, true);
  if ~isequal(size(got.Bdraw), [6 50]) || ~isequal(size(got.W), [2 2])
    error('guide:readmeCalls', 'the README''s calls gave outputs of the wrong size');
  end
  if ~isfield(got, 'E') || ~same_jitter(got.E, 1e5)
    error('guide:readmeJitter', '%s: plindor(ones(2)) should add 9.99999968e-16 (1e5*E0), as it says', readme);
  end
  if ~all(cellfun(@isempty, warned))
    error('guide:readmeWarning', '%s: its calls raised %s, which it does not mention', readme, ...
          strjoin(warned(~cellfun(@isempty, warned)), ', '));
  end
end

function check_plindor_claims(Es, Ws, Ez, Wz, source)
  % plindor(ones(2)) adds 1e5*E0 = 9.99999968e-16 and its W(2,2) is about
  % 4.5e-8; plindor(0) adds E0 and gives sqrt(E0), about 1e-10.
  if ~same_jitter(Es, 1e5) || ~(abs(Ws(2, 2) - 4.5e-8) < 0.05e-8)
    error('guide:plindorClaim', '%s: plindor(ones(2)) added %.9g and gave W(2,2) = %.3g', source, Es, Ws(2, 2));
  end
  if ~same_jitter(Ez, 1) || ~(abs(Wz - 1e-10) < 1e-12)
    error('guide:plindorClaim', '%s: plindor(0) added %.9g and gave %.3g', source, Ez, Wz);
  end
end

function yes = same_jitter(E, multiple)
  % E is the jitter multiple*E0, E0 the single-precision 1e-20, as the
  % texts print it (9 significant digits: 9.99999968e-16 for 1e5*E0).
  E0 = 9.999999682655225e-21;
  yes = isscalar(E) && strcmp(sprintf('%.8e', E), sprintf('%.8e', multiple * E0));
end

function leave(back, scratch)
  cd(back);
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end

function [blocks, starts] = fenced_blocks(text)
  % The bodies of the ```matlab blocks and the line each body starts on.
  lines = regexp(text, '\r?\n', 'split');
  blocks = {};
  starts = [];
  inside = false;
  for k = 1:numel(lines)
    if ~inside && ~isempty(regexp(lines{k}, '^```matlab\s*$', 'once'))
      inside = true;
      body = {};
      first = k + 1;
    elseif inside && ~isempty(regexp(lines{k}, '^```\s*$', 'once'))
      inside = false;
      blocks{end + 1} = strjoin(body, "\n");  %#ok<AGROW>
      starts(end + 1) = first;  %#ok<AGROW>
    elseif inside
      body{end + 1} = lines{k};  %#ok<AGROW>
    end
  end
  if inside
    error('guide:openFence', 'the matlab block starting on line %d is never closed', first);
  end
end

function [code, start] = help_example(file)
  % The lines of the help comment after "Example" up to "See also", with
  % the comment sign taken off.
  lines = regexp(fileread(file), '\r?\n', 'split');
  first = find(~cellfun(@isempty, regexp(lines, '^%\s+Example', 'once')), 1);
  last = find(~cellfun(@isempty, regexp(lines, '^%\s+See also', 'once')), 1);
  if isempty(first) || isempty(last) || last <= first + 1
    error('guide:noHelpExample', '%s has no Example section before its See also line', file);
  end
  body = regexprep(lines(first + 1:last - 1), '^%', '');
  code = strjoin(body, "\n");
  start = first + 1;
end

function [ws, warned__] = run_blocks(blocks__, starts__, source__, wanted__, quiet__)
  % Runs the blocks one after the other in this function's workspace and
  % returns the variables named in wanted__ that exist at the end, and for
  % each block the identifier of the last warning it raised ('' for none).
  % The double underscores keep these names apart from the blocks' own.
  if nargin < 5
    quiet__ = false;
  end
  warned__ = cell(1, numel(blocks__));
  for block__ = 1:numel(blocks__)
    lastwarn('', '');
    try
      if quiet__
        evalc(blocks__{block__});
      else
        eval(blocks__{block__});
      end
    catch err__
      error('guide:blockFailed', 'the code starting on line %d of %s failed: %s', ...
            starts__(block__), source__, err__.message);
    end
    [~, warned__{block__}] = lastwarn();
  end
  ws = struct();
  for k__ = 1:numel(wanted__)
    if exist(wanted__{k__}, 'var')
      ws.(wanted__{k__}) = eval(wanted__{k__});
    end
  end
  missing__ = setdiff(wanted__, fieldnames(ws));
  if ~quiet__ && ~isempty(missing__)
    error('guide:missingResult', '%s no longer defines %s', source__, strjoin(missing__, ', '));
  end
end
