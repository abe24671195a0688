function c = plugin_calls(plugin)
  % The table of calls the reliability checks make of one plug-in: the
  % bad-input sweep, the memcheck run, the flat-memory check and the calls
  % beyond the memory limit all take their calls from here. Each plug-in of
  % sources.list has its table in <plugin>_calls.m beside this file, a
  % struct with the fields
  %   valid        the inputs of one small, well-posed call
  %   names        the name of each input slot
  %   kinds        the kind of each slot, which decides its mutations in the
  %                sweep: 'array' (a double array read flat), 'matrix' (a
  %                square matrix whose rows give its order), 'dim' (an int32
  %                dimension of at least 1), 'dim0' (at least 0), 'count' (at least 1,
  %                sizing only the outputs, so a large one is valid), 'seed'
  %                (an optional seed, last)
  %   nout         the outputs of the usual call
  %   max_outputs  the most outputs a call may ask for
  %   cases        {label, inputs, expect} rows of calls that change several
  %                inputs at once; expect is 'error' (must be refused with the
  %                plug-in's identifier), 'result' (must succeed) or 'any'. A
  %                label with "memory limit" is a call whose outputs cannot be
  %                obtained under the checks' limit (never made without one);
  %                one with "nearly singular" or "tiny" raises the
  %                ill-conditioned warning.
  %   repeated     {label, inputs, outputs, outcome} rows of the kinds of
  %                call the flat-memory check repeats; outcome 'result',
  %                'error <id>', 'quiet <warning id>' or 'as-error <warning id>'
  c = feval([plugin '_calls']);
  for field = {'valid', 'names', 'kinds', 'nout', 'max_outputs', 'cases', 'repeated'}
    if !isfield(c, field{1})
      error('plugin_calls:field', '%s_calls.m has no field %s', plugin, field{1});
    end
  end
  if numel(c.valid) != numel(c.names) || numel(c.valid) != numel(c.kinds)
    error('plugin_calls:slots', '%s_calls.m: valid, names and kinds differ in length', plugin);
  end
end
