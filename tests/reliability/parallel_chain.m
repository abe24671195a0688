function parallel_chain(dir, index, seed)
  % One chain of the parallel-chains check: says it is ready, waits for the
  % driver's start signal, then calls quorvel once (the first call of this
  % load, so an unseeded call seeds the stream here) and writes two lines:
  % the first block drawn (period T, the first K deviates) and the whole
  % Bdraw, each as the hexadecimal bits of its elements.
  T = 3; n = 2; p = 1; K = n * (n * p + 1);
  Btt = reshape(sin(1:K * T), K, T);
  Ptt = repmat(eye(K), [1, 1, T]);
  Ptt1 = repmat(2 * eye(K), [1, 1, T]);
  args = {Btt, Ptt, Ptt1, int32(T), int32(n), int32(p)};
  if !isempty(seed)
    args{end + 1} = seed;
  end
  fclose(fopen(fullfile(dir, sprintf('ready.%d', index)), 'w'));
  go = fullfile(dir, 'go');
  while !exist(go, 'file')
    pause(0.001);
  end
  Bdraw = quorvel(args{:});
  fid = fopen(fullfile(dir, sprintf('draw.%d', index)), 'w');
  fprintf(fid, '%s\n', strjoin(cellstr(num2hex(Bdraw(:, T))).', ''));
  fprintf(fid, '%s\n', strjoin(cellstr(num2hex(Bdraw(:))).', ''));
  fclose(fid);
end
