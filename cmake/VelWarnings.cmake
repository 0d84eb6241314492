# vel_warnings(target): the project's warning set, errors when VEL_WARNINGS_AS_ERRORS is on.
function(vel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VEL_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast
                                             $<$<BOOL:${VEL_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
