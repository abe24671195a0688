function expect_error(id, fn, varargin)
  % Calls fn(varargin{:}) and checks that it raises an error with
  % identifier id (and that Octave is still running afterwards).
  try
    fn(varargin{:});
  catch err
    if !strcmp(err.identifier, id)
      error('expect_error:wrongId', 'expected error %s, got %s (%s)', id, err.identifier, err.message);
    end
    return;
  end
  error('expect_error:noError', 'expected error %s, got none', id);
end
