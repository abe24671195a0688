function s = tvp_study_seed(seed, row)
%TVP_STUDY_SEED  The seed of one origin of TVP_FORECAST_STUDY.
%   s = tvp_study_seed(seed, row)
%
%   The origin whose sample ends at row `row` of the data is fitted (the
%   'seed' of TVP_VAR) and forecast (that of TVP_FORECAST) with
%     s = mod(seed, 2^33) * 2^20 + row
%   a whole number below 2^53, exact in double precision, different for
%   every row below 2^20 of one seed. It depends on the study's seed and
%   the origin alone, so an origin's draws are the same bits whichever
%   process runs it, beside whichever others, and whether the study was
%   resumed.
%
%   See also TVP_FORECAST_STUDY.

  s = mod(seed, 2^33) * 2^20 + row;
end
