function tvp_check_data(caller, data, p)
%TVP_CHECK_DATA  Refuse a data matrix and lag order that no VAR can be fitted to.
%   tvp_check_data(caller, data, p)
%
%   The checks of the entry points that take (data, p), TVP_VAR and
%   TVP_TRAINING_PRIOR, with the caller's identifiers, each message saying
%   what to do:
%     <caller>:swappedArguments  a scalar data and a matrix p: the lag order
%                                was given first
%     <caller>:badLag            p missing (empty) or not a whole number of
%                                at least 0
%     <caller>:badData           data not a real numeric matrix
%     <caller>:transposedData    more columns than rows: a VAR needs more
%                                periods than variables, so the periods are
%                                the columns
%
%   See also TVP_VAR, TVP_TRAINING_PRIOR, TVP_VAR_DATA.

  if isnumeric(data) && isscalar(data) && isnumeric(p) && ~isscalar(p) && ~isempty(p)
    error([caller ':swappedArguments'], ...
          '%s(data, p) takes the data first, the lag order second; got %s, then %s: call %s(data, %s)', ...
          caller, tvp_value_text(data), tvp_value_text(p), caller, tvp_value_text(data));
  end
  if isnumeric(p) && isempty(p)
    error([caller ':badLag'], '%s(data, p) needs the lag order p, the number of lags, as its second input', ...
          caller);
  end
  if ~isnumeric(p) || ~isreal(p) || ~isscalar(p) || ~isfinite(p) || p < 0 || p ~= round(p)
    error([caller ':badLag'], 'the lag order p must be a whole number of at least 0; got %s', ...
          tvp_value_text(p));
  end
  if ~(isnumeric(data) || islogical(data)) || ~isreal(data) || ndims(data) ~= 2 || isempty(data)
    error([caller ':badData'], 'data must be a real T0 x n matrix, one row per period; got %s', ...
          tvp_value_text(data));
  end
  if size(data, 2) > size(data, 1)
    error([caller ':transposedData'], ...
          'data is %d × %d: one row per period is expected; transpose it', ...
          size(data, 1), size(data, 2));
  end
end
