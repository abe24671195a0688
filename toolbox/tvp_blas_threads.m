function note = tvp_blas_threads()
%TVP_BLAS_THREADS  Whether the host's BLAS runs its products on many threads.
%   note = tvp_blas_threads()
%
%   A sentence saying what to do when Octave has OpenBLAS loaded with more
%   than one thread, '' otherwise (and always in MATLAB, whose thread count
%   maxNumCompThreads sets). The toolbox's products are small: on many
%   threads they take no less time, and the threads spin in between, for
%   CPU time many times the wall time of a run.
%
%   The check reads what OpenBLAS itself reads at start-up, and costs no
%   product: the library and its build from version('-blas') (its
%   MAX_THREADS, when given), the first of OPENBLAS_NUM_THREADS,
%   GOTO_NUM_THREADS and OMP_NUM_THREADS that is set, or else the number of
%   processors (nproc). A count set from within the process
%   (openblas_set_num_threads) is not seen.
%
%   See also TVP_VAR.

  note = '';
  if exist('OCTAVE_VERSION', 'builtin') == 0
    return;
  end
  blas = version('-blas');
  if isempty(regexpi(blas, 'openblas', 'once')) || ~isempty(regexpi(blas, 'single_threaded', 'once'))
    return;
  end
  threads = nproc();
  set_by = '';
  names = {'OPENBLAS_NUM_THREADS', 'GOTO_NUM_THREADS', 'OMP_NUM_THREADS'};
  for i = 1:numel(names)
    value = str2double(getenv(names{i}));
    if isfinite(value) && value >= 1
      threads = value;
      set_by = names{i};
      break;
    end
  end
  most = regexp(blas, 'MAX_THREADS=(\d+)', 'tokens', 'once');
  if ~isempty(most)
    threads = min(threads, str2double(most{1}));
  end
  if threads <= 1
    return;
  end
  if isempty(set_by)
    why = 'one per processor';
  else
    why = sprintf('%s=%s', set_by, getenv(set_by));
  end
  note = sprintf(['OpenBLAS runs on %d threads (%s), which spin on the small products of ' ...
                  'this model: start Octave with OPENBLAS_NUM_THREADS=1 to save the CPU ' ...
                  '(see help tvp_var)'], threads, why);
end
