function export_models(folder, sizes)
% EXPORT_MODELS  Writes the benchmark's model of every size (bench_model) to
% folder/model_<n>_<p>_<T>.mat (MATLAB v7 format), so that the comparison
% with statsmodels filters the very arrays the plug-ins do. sizes: rows
% [n p T].
  for r = 1:rows(sizes)
    m = bench_model(sizes(r, 1), sizes(r, 2), sizes(r, 3));
    file = fullfile(folder, sprintf('model_%d_%d_%d.mat', m.n, m.p, m.T));
    save('-v7', file, '-struct', 'm');
  end
end
