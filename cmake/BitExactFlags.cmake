# Flags that keep every floating-point result as the code writes it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
elseif(MSVC)
  add_compile_options(/fp:precise /W3)
endif()

foreach(flags_var CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE} CMAKE_C_FLAGS)
  string(TOUPPER "${flags_var}" flags_var)
  if("${${flags_var}}" MATCHES "fast-math|-Ofast|/fp:fast|fp-contract=fast|fp-contract=on")
    message(FATAL_ERROR "${flags_var} holds a value-changing flag (${${flags_var}}); "
                        "this project's results are fixed to the last bit and need -ffp-contract=off.")
  endif()
endforeach()
