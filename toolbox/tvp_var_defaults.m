function opt = tvp_var_defaults()
%TVP_VAR_DEFAULTS  The options of TVP_VAR and their defaults, as a struct.
%   opt = tvp_var_defaults()
%
%   One field per option of TVP_VAR (help tvp_var says what each means),
%   holding its default; an empty 'store', 'every', 'engine' or 'path' stands for
%   the default TVP_VAR works out from the other options. Functions that
%   take TVP_VAR's options and pass them on (TVP_FORECAST_STUDY) tell them
%   from their own by these names.
%
%   See also TVP_VAR, TVP_FORECAST_STUDY.

  opt = struct('model', 'sv', 'coefficient_sv', false, 'drifting_A', false, 'mixture', 10, 'offset', 1e-6, ...
               'tau', 40, 'prior', struct(), 'sweeps', 2000, 'burnin', 500, 'thin', 1, ...
               'seed', 2026, 'store', [], 'callback', [], 'every', [], ...
               'dates', [], 'names', {{}}, 'engine', '', 'chains', 1, 'path', '');
end
