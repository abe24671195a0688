function tvp_flush()
%TVP_FLUSH  Show the lines printed so far (progress of a long run) at once.
%   tvp_flush()
%
%   Octave buffers its standard output when it is not a terminal (make,
%   a pipe, a log file); MATLAB updates its command window on drawnow.

  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  else
    drawnow;
  end
end
