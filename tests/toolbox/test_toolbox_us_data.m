function test_toolbox_us_data()
  % The example on the shipped US data, on a short chain with a fixed seed:
  % the published result that holds for these series (the volatility of
  % the interest-rate equation peaks in the Volcker years, between 1979
  % and 1983) and the three plots, written headless to the folder asked
  % for, or to a temporary folder that is printed.
  folder = tempname();
  cleanup = onCleanup(@() remove(folder));
  out = [];
  text = evalc(['out = tvp_us_example(''sweeps'', 400, ''burnin'', 150, ''thin'', 1, ''seed'', 3, ' ...
                '''every'', 0, ''output'', folder);']);
  if ~(out.peaks(3) >= 1979 && out.peaks(3) < 1984)
    error('us:peak', 'the median volatility of the interest-rate equation peaks at %.2f', out.peaks(3));
  end
  if isempty(strfind(text, 'tbilrate  peaks at 19'))
    error('us:report', 'the example did not report the peaks:\n%s', text);
  end
  post = out.post;
  if post.d.T ~= 160 || abs(post.dates(1) - 1969.75) > 1e-9 || abs(post.dates(end) - 2009.5) > 1e-9
    error('us:sample', 'the sample is not 1969Q4 to 2009Q3');
  end
  if ~isequal(size(out.irf.median), [3 3 21 3]) || ~all(isfinite(out.irf.draws(:)))
    error('us:irf', 'the impulse responses are missing or not finite');
  end
  expect_pngs(fullfile(folder, {'volatility.png', 'coefficients.png', 'irf.png'}), out.files);

  % No folder given: a temporary one, named in the output.
  text = evalc('out = tvp_us_example(''sweeps'', 4, ''burnin'', 1, ''thin'', 1, ''every'', 0);');
  cleanup2 = onCleanup(@() remove(out.output));
  if isempty(strfind(text, ['plots written to ' out.output])) || ...
     ~strncmp(out.output, tempdir(), numel(tempdir()))
    error('us:defaultFolder', 'the default folder %s is not temporary or not printed', out.output);
  end
  expect_pngs(fullfile(out.output, {'volatility.png', 'coefficients.png', 'irf.png'}), out.files);
end

function expect_pngs(want, got)
  if ~isequal(sort(want), sort(got))
    error('us:files', 'plots written: %s', strjoin(got, ', '));
  end
  for i = 1:numel(want)
    fid = fopen(want{i}, 'r');
    if fid < 0
      error('us:noPlot', 'no plot at %s', want{i});
    end
    magic = fread(fid, 8, 'uint8')';
    fseek(fid, 0, 'eof');
    bytes = ftell(fid);
    fclose(fid);
    if ~isequal(magic, [137 80 78 71 13 10 26 10]) || bytes < 10000
      error('us:badPlot', '%s is not a PNG of a plot (%d bytes)', want{i}, bytes);
    end
  end
end

function remove(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(folder, 's');
  end
end
