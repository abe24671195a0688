# Every result is fixed to the last bit: the flags of sources.list (no
# fused multiply-add, no fast-math) go on every target of the project, and
# a build whose own flags would change values is refused.
add_compile_options(${TVP_COMPILER_FLAGS})
# Warnings, and with TVP_WERROR (the builds of make test) every warning of
# the project's own code an error; the hosts' headers are system headers.
option(TVP_WERROR "Treat warnings in the project's code as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra $<$<BOOL:${TVP_WERROR}>:-Werror>)
elseif(MSVC)
  add_compile_options(/W3 $<$<BOOL:${TVP_WERROR}>:/WX>)
endif()

foreach(flags_var CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE} CMAKE_C_FLAGS)
  string(TOUPPER "${flags_var}" flags_var)
  if("${${flags_var}}" MATCHES "fast-math|-Ofast|/fp:fast|fp-contract=fast|fp-contract=on")
    message(FATAL_ERROR "${flags_var} holds a value-changing flag (${${flags_var}}); "
                        "this project's results are fixed to the last bit and need -ffp-contract=off.")
  endif()
endforeach()
