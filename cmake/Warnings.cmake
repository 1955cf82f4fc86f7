# Common warning set for every target of the project: vor_warnings(<target>).
function(vor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wformat=2)
  if(VOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
