function host_library_outputs(file, library)
  % Runs all four plug-ins once on a model of K = 105 (n = 5, p = 4) and
  % writes the bit patterns of every output, in call order, to `file`.
  % `library` is the BLAS and LAPACK this process was started with
  % ('reference' or 'openblas'); it must be the one actually loaded, or the
  % comparison host_libraries.sh makes would prove nothing. The inputs are
  % built elementwise (no BLAS call), so they are the same bits under any
  % library. Octave's own inv(B) goes to `file`.inv, for the record.
  maps = fileread('/proc/self/maps');
  has_openblas = !isempty(strfind(maps, 'openblas'));
  switch library
    case 'openblas'
      assert(has_openblas, 'OpenBLAS is not loaded in this process');
    case 'reference'
      assert(!has_openblas && !isempty(strfind(maps, 'lapack/liblapack.so.3')), ...
             'the reference LAPACK is not the one loaded in this process');
    otherwise
      error('host_library_outputs:library', 'unknown library "%s"', library);
  end

  n = 5; p = 4; T = 4; K = n * (n * p + 1);
  [i, j] = ndgrid(1:K, 1:K);
  Y = reshape(sin(1:n * T), n, T);
  Z = 0.1 * reshape(cos(1:K * n * T), K, n, T);
  B = eye(K) + 0.01 * sin(i + 2 * j);
  V = 0.01 + 0.001 * abs(reshape(sin(1:(T + 1) * K), T + 1, K));
  [a, b] = ndgrid(1:n, 1:n);
  A = eye(n) + 0.2 * tril(cos(a + b), -1);
  H = 0.5 + abs(reshape(cos(1:(T + 1) * n), T + 1, n));
  b0 = 0.1 * sin((1:K)');
  P0 = eye(K) + 0.01 * cos(i - j);
  Q = 1e-3 * P0;
  dims = {int32(T), int32(n), int32(p)};

  out = {};
  [out{end + 1:end + 4}] = vexlo(Y, Z, B, V, A, H, b0, P0, dims{:});
  Btt = out{end - 3}; Ptt = out{end - 2}; Ptt1 = out{end - 1};
  [out{end + 1:end + 4}] = quorvel(Btt, Ptt, Ptt1, dims{:}, 7);
  [out{end + 1:end + 4}] = tramid(Y, Z, Q, A, H, b0, P0, dims{:});
  [out{end + 1:end + 4}] = quorvel(out{end - 3}, out{end - 2}, out{end - 1}, dims{:}, 8);
  out{end + 1} = plindor(P0);
  out{end + 1} = plindor(-P0);  % needs the jitter
  [out{end + 1:end + 4}] = vexsim(Y, Z, B, V, A, H, b0, P0, dims{:}, 9);
  [out{end + 1:end + 5}] = tramsim(Y, Z, Q, A, H, b0, P0, dims{:}, 10);

  fid = fopen(file, 'w');
  for k = 1:numel(out)
    fwrite(fid, typecast(double(out{k}(:)), 'uint64'), 'uint64');
  end
  fclose(fid);
  fid = fopen([file '.inv'], 'w');
  fwrite(fid, typecast(reshape(inv(B), [], 1), 'uint64'), 'uint64');
  fclose(fid);
end
