# What ships beside the plug-ins.
#
# - Help texts: help/<name>.m.in, stamped with the version from VERSION, land
#   beside each plug-in this build makes (build/mex/<name>.m), where the
#   compiled file shadows them when called and `help <name>` shows them.
# - sources.list: build_mex.m and the Octave package compile the files it
#   names; CTest's package.sources fails when it differs from what this build
#   compiles, so a new source cannot be forgotten in one of the three builds.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/VERSION ${PROJECT_SOURCE_DIR}/sources.list)

# Plug-ins are the <name>_octave / <name>_matlab targets of tvp_add_plugin.
set(_tvp_plugins "")
set(_tvp_built_list "")
get_property(_tvp_dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(_dir ${_tvp_dirs})
  get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    if(_target MATCHES "^(.+)_(octave|matlab)$")
      set(_name ${CMAKE_MATCH_1})
      if(NOT _name IN_LIST _tvp_plugins)
        list(APPEND _tvp_plugins ${_name})
        get_target_property(_sources ${_target} SOURCES)
        foreach(_src ${_sources})
          if(NOT _src IN_LIST TVP_HOST_SOURCES)
            file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
            list(APPEND _tvp_built_list "plugin ${_name} ${_rel}")
          endif()
        endforeach()
      endif()
    endif()
  endforeach()
endforeach()

get_target_property(_core_sources tvp_core SOURCES)
foreach(_src ${_core_sources})
  if(_src MATCHES "\\.(c|cc|cpp|cxx)$")
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${PROJECT_SOURCE_DIR}/${_src})
    endif()
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
    list(APPEND _tvp_built_list "core ${_rel}")
  endif()
endforeach()
foreach(_src ${TVP_HOST_SOURCES})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
  list(APPEND _tvp_built_list "host ${_rel}")
endforeach()
list(SORT _tvp_built_list)
string(REPLACE ";" "\n" _tvp_built_text "${_tvp_built_list}")
file(WRITE ${PROJECT_BINARY_DIR}/sources.built.list "${_tvp_built_text}\n")

foreach(_name ${_tvp_plugins})
  set(_help ${PROJECT_SOURCE_DIR}/help/${_name}.m.in)
  if(EXISTS ${_help})
    set(VERSION ${PROJECT_VERSION})
    if(TARGET ${_name}_octave)
      configure_file(${_help} ${TVP_MEX_DIR}/${_name}.m @ONLY)
    endif()
    if(TARGET ${_name}_matlab)
      configure_file(${_help} ${PROJECT_BINARY_DIR}/mex-matlab/${_name}.m @ONLY)
    endif()
  endif()
endforeach()

if(TVP_BUILD_TESTS)
  # Without a plug-in target (a sanitised build) only core and host compare.
  if(_tvp_plugins)
    set(_with_plugins ON)
  else()
    set(_with_plugins OFF)
  endif()
  add_test(NAME package.sources
           COMMAND ${CMAKE_COMMAND} -DLISTED=${PROJECT_SOURCE_DIR}/sources.list
                   -DBUILT=${PROJECT_BINARY_DIR}/sources.built.list -DWITH_PLUGINS=${_with_plugins}
                   -P ${PROJECT_SOURCE_DIR}/package/check_sources.cmake)
  set_tests_properties(package.sources PROPERTIES LABELS package)
endif()
