function file = tvp_print(fig, file)
%TVP_PRINT  Write a figure of TVP_FIGURE to a PNG file and close it.
%   file = tvp_print(fig, file)
%
%   Creates the file's folder when it is missing, prints at 100 dots per
%   inch with the device TVP_FIGURE chose (gnuplot's cairo PNG terminal
%   when Octave has no display) and closes the figure. Returns the name.
%
%   See also TVP_FIGURE.

  folder = fileparts(file);
  if ~isempty(folder) && ~exist(folder, 'dir')
    mkdir(folder);
  end
  device = '-dpng';
  if isappdata(fig, 'tvp_device')
    device = getappdata(fig, 'tvp_device');
  end
  state = warning();
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  cleanup = onCleanup(@() warning(state));
  print(fig, device, '-r100', file);
  close(fig);
end
