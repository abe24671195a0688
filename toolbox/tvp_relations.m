function A = tvp_relations(post, t, j)
%TVP_RELATIONS  The contemporaneous relations A of kept draw j at period t.
%   A = tvp_relations(post, t, j)
%
%   post is the output of TVP_VAR for the 'sv' model with A stored: A
%   (n x n) of draw j, the same in every period, or with 'drifting_A' A_t
%   of period t of draw j (post.A is then n x n x T x N).
%
%   See also TVP_VAR, TVP_IRF, TVP_FORECAST.

  if isfield(post.settings, 'drifting_A') && post.settings.drifting_A
    A = post.A(:, :, t, j);
  else
    A = post.A(:, :, j);
  end
end
