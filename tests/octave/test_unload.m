function test_unload()
  % clear unloads a plug-in: its file leaves the process, a rebuilt one in
  % its place is the one called next, and quorvel's next unseeded call
  % starts a new stream instead of continuing the old one. `clear mex` does
  % not unload in Octave 7.3, as the docs say.
  here = fileparts(which('plindor'));
  scratch = tempname();
  mkdir(scratch);
  cleanup = onCleanup(@() leave(scratch));
  file = fullfile(scratch, 'probe.mex');
  copyfile(fullfile(here, 'plindor.mex'), file);
  addpath(scratch);

  % The ways of clearing that the docs name, and whether each unloads the
  % plug-in in Octave: a plug-in put in its place (renamed over it, as a
  % build would replace it) is then the one called, tramid's identifier and
  % not plindor's. Octave 7.3 reads `clear mex` as a clear of the name
  % mex, and the old plug-in goes on running; the guide, HACKING.md and the
  % CHANGELOG say so, and must change if this Octave does otherwise.
  ways = {
    % how                                      unloads
    'clear probe',                             true
    'clear functions',                         true
    'evalin(''base'', ''clear all'')',         true
    'clear mex',                               false
  };
  for w = 1:rows(ways)
    [how, unloads] = ways{w, :};
    copyfile(fullfile(here, 'plindor.mex'), [file '.new']);
    movefile([file '.new'], file, 'f');
    rehash();
    assert(probe(4) == 2, 'the copy of plindor does not factorise');
    assert(mapped(file), 'the probe is called but not mapped: the check cannot see a load');
    if w == 1
      % Another plug-in loaded after it: had both a symbol the loader keeps
      % unique per process, the second would bind to the probe's, and the
      % probe could never be unloaded.
      quorvel(zeros(2, 1), eye(2), eye(2), int32(1), int32(1), int32(1), 1);
    end
    copyfile(fullfile(here, 'tramid.mex'), [file '.new']);
    movefile([file '.new'], file, 'f');
    eval([how ';']);
    rehash();
    assert(mapped(file) == !unloads, '%s %s %s mapped in the process', how, ...
           ifelse_text(unloads, 'left', 'unmapped'), file);
    try
      probe();
      error('test_unload:noError', 'the probe called with no input gave no error');
    catch err
      wanted = ifelse_text(unloads, 'tramid:inputCount', 'plindor:inputCount');
      assert(strcmp(err.identifier, wanted), ...
             'after a rebuild and %s the probe raised %s, not %s', how, err.identifier, wanted);
    end
    clear probe;
    assert(!mapped(file), 'clear probe left %s mapped in the process', file);
  end

  % quorvel: a seeded call, then an unseeded one, continue one stream. After
  % clear, the unseeded call draws from a new stream seeded afresh.
  T = int32(3); n = int32(1); p = int32(1); K = 2;
  Btt = zeros(K, 3); Ptt = repmat(eye(K), [1 1 3]); Ptt1 = repmat(2 * eye(K), [1 1 3]);
  quorvel(Btt, Ptt, Ptt1, T, n, p, 99);
  continued = quorvel(Btt, Ptt, Ptt1, T, n, p);
  quorvel(Btt, Ptt, Ptt1, T, n, p, 99);
  clear quorvel;
  assert(!mapped(fullfile(here, 'quorvel.mex')), 'clear quorvel left it mapped');
  fresh = quorvel(Btt, Ptt, Ptt1, T, n, p);
  assert(!isequal(fresh, continued), 'after clear, quorvel continued its old stream');
end

function yes = mapped(file)
  % The file is mapped into this process (/proc/self/maps names it).
  yes = !isempty(strfind(fileread('/proc/self/maps'), file));
end

function text = ifelse_text(condition, yes, no)
  if condition
    text = yes;
  else
    text = no;
  end
end

function leave(scratch)
  rmpath(scratch);
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end
