function fig = tvp_figure(width, height)
%TVP_FIGURE  An invisible figure that prints with or without a display.
%   fig = tvp_figure()               12 x 8 inches
%   fig = tvp_figure(width, height)  in inches
%
%   (With Octave's gnuplot toolkit, a page much wider than 3:2 loses its
%   titles and axis labels: lay out more rows instead.)
%
%   Draw into fig as usual, then write it with TVP_PRINT. In Octave without
%   a display (octave-cli over ssh, CI) only the gnuplot toolkit renders;
%   it is chosen here, before the figure exists, and TVP_PRINT then writes
%   the PNG with gnuplot's own cairo terminal, with no Ghostscript needed.
%   Octave lays out text in FreeSans; where that font is missing but DejaVu
%   Sans is installed, a folder of DejaVu Sans under FreeSans' file names
%   (in the temporary folder) stands in. In MATLAB this is an ordinary
%   invisible figure.
%
%   See also TVP_PRINT, TVP_PLOT_PATHS, TVP_PLOT_IRF.

  if nargin < 2
    width = 12;
    height = 8;
  end
  device = '-dpng';
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    toolkits = available_graphics_toolkits();
    if any(strcmp(toolkits, 'gnuplot')) && ...
       (isempty(getenv('DISPLAY')) || ~any(strcmp(toolkits, 'qt')))
      state = warning('off', 'Octave:gnuplot-graphics');
      graphics_toolkit('gnuplot');
      warning(state);
      device = '-dpngcairo';
    end
    provide_default_font();
  end
  fig = figure('visible', 'off');
  set(fig, 'paperunits', 'inches', 'paperposition', [0 0 width height]);
  setappdata(fig, 'tvp_device', device);
end

function provide_default_font()
  % Octave's default font "*" is FreeSans, read from its font folder (or
  % OCTAVE_FONTS_DIR) even when fontconfig knows other fonts; without it no
  % axes can be made. The stand-in must exist before the session's first
  % text is laid out, hence here, before the figure.
  if ~isempty(getenv('OCTAVE_FONTS_DIR'))
    return;
  end
  folders = {'/usr/share/fonts/opentype/freefont', ...
             feval('__octave_config_info__', 'octfontsdir')};
  for i = 1:numel(folders)
    if exist(fullfile(folders{i}, 'FreeSans.otf'), 'file')
      return;
    end
  end
  dejavu = '/usr/share/fonts/truetype/dejavu';
  if ~exist(fullfile(dejavu, 'DejaVuSans.ttf'), 'file')
    return;
  end
  faces = {'', 'Bold', 'Oblique', 'BoldOblique'};
  stand_in = fullfile(tempdir(), 'tvp_fonts');
  if ~exist(stand_in, 'dir')
    mkdir(stand_in);
  end
  for i = 1:numel(faces)
    source = fullfile(dejavu, ['DejaVuSans' regexprep(faces{i}, '^(.)', '-$1') '.ttf']);
    if ~exist(source, 'file')
      source = fullfile(dejavu, 'DejaVuSans.ttf');
    end
    target = fullfile(stand_in, ['FreeSans' faces{i} '.otf']);
    if ~exist(target, 'file')
      copyfile(source, target);
    end
  end
  setenv('OCTAVE_FONTS_DIR', stand_in);
end
