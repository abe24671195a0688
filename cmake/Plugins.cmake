# tvp_add_plugin(name gateway.cpp): one MEX module per host found, called
# for every plug-in of sources.list.
#
# GNU Octave: compile and link flags come from mkoctfile; the module is a
# shared object with the .mex suffix in build/mex. The host's symbols (mx*,
# mex*) resolve against what Octave has loaded; the plug-ins need no BLAS or
# LAPACK, so whichever the host has loaded cannot change a result.
# MATLAB: where FindMatlab finds it, the same core builds a MATLAB MEX file
# in build/mex-matlab.

set(TVP_MEX_DIR ${PROJECT_BINARY_DIR}/mex)
set(TVP_MEX_POISONED_DIR ${PROJECT_BINARY_DIR}/mex-poisoned)

option(TVP_WITH_OCTAVE "Build GNU Octave MEX files where mkoctfile is found" ON)
if(TVP_WITH_OCTAVE)
  find_program(TVP_MKOCTFILE NAMES mkoctfile)
endif()
if(TVP_MKOCTFILE)
  execute_process(COMMAND ${TVP_MKOCTFILE} -p INCFLAGS
                  OUTPUT_VARIABLE _oct_incflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(_oct_incflags UNIX_COMMAND "${_oct_incflags}")
  set(TVP_OCTAVE_INCLUDE_DIRS "")
  foreach(flag ${_oct_incflags})
    if(flag MATCHES "^-I(.*)")
      list(APPEND TVP_OCTAVE_INCLUDE_DIRS "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  message(STATUS "GNU Octave MEX headers: ${TVP_OCTAVE_INCLUDE_DIRS}")
endif()

option(TVP_WITH_MATLAB "Build MATLAB MEX files where MATLAB is found" ON)
if(TVP_WITH_MATLAB)
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
endif()
if(Matlab_FOUND)
  message(STATUS "MATLAB found at ${Matlab_ROOT_DIR}: MATLAB MEX files will be built too")
endif()

function(tvp_add_plugin name gateway)
  if(TVP_WITH_OCTAVE AND TVP_MKOCTFILE)
    add_library(${name}_octave MODULE ${gateway} ${TVP_HOST_SOURCES})
    target_include_directories(${name}_octave SYSTEM PRIVATE ${TVP_OCTAVE_INCLUDE_DIRS})
    target_link_libraries(${name}_octave PRIVATE tvp_core)
    set_target_properties(${name}_octave PROPERTIES
      OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
      LIBRARY_OUTPUT_DIRECTORY ${TVP_MEX_DIR})
    target_link_options(${name}_octave PRIVATE ${TVP_PLUGIN_LINK_FLAGS})
    if(TVP_BUILD_TESTS)
      # The same plug-in with every output filled with unwritten_bits before
      # the routine runs, in build/mex-poisoned, for the Octave test that
      # every element of every output is written.
      add_library(${name}_octave_poisoned MODULE ${gateway} ${TVP_HOST_SOURCES})
      target_include_directories(${name}_octave_poisoned SYSTEM PRIVATE ${TVP_OCTAVE_INCLUDE_DIRS})
      target_compile_definitions(${name}_octave_poisoned PRIVATE TVP_POISON_OUTPUTS)
      target_link_libraries(${name}_octave_poisoned PRIVATE tvp_core)
      set_target_properties(${name}_octave_poisoned PROPERTIES
        OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
        LIBRARY_OUTPUT_DIRECTORY ${TVP_MEX_POISONED_DIR})
      target_link_options(${name}_octave_poisoned PRIVATE ${TVP_PLUGIN_LINK_FLAGS})
    endif()
  endif()
  if(Matlab_FOUND)
    matlab_add_mex(NAME ${name}_matlab SRC ${gateway} ${TVP_HOST_SOURCES} OUTPUT_NAME ${name} LINK_TO tvp_core)
    set_target_properties(${name}_matlab PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/mex-matlab
                                                    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/mex-matlab)
  endif()
endfunction()
