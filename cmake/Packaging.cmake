# What ships beside the plug-ins: help texts, help/<name>.m.in stamped with
# the version from VERSION, land beside each plug-in this build makes
# (build/mex/<name>.m), where the compiled file shadows them when called and
# `help <name>` shows them.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)

set(VERSION ${PROJECT_VERSION})
foreach(_name IN LISTS TVP_PLUGINS)
  set(_help ${PROJECT_SOURCE_DIR}/help/${_name}.m.in)
  if(EXISTS ${_help})
    if(TARGET ${_name}_octave)
      configure_file(${_help} ${TVP_MEX_DIR}/${_name}.m @ONLY)
    endif()
    if(TARGET ${_name}_matlab)
      configure_file(${_help} ${PROJECT_BINARY_DIR}/mex-matlab/${_name}.m @ONLY)
    endif()
  endif()
endforeach()

if(TVP_BUILD_TESTS)
  # Nothing compiled is missing from the list, and every plug-in has what
  # the other builds and the reliability checks expect of it.
  add_test(NAME package.sources
           COMMAND ${CMAKE_COMMAND} -DTOP=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/package/check_sources.cmake)
  set_tests_properties(package.sources PROPERTIES LABELS package)
endif()
