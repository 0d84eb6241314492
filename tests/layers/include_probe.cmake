# One case of the layer test: a file that includes FORBIDDEN, compiled with the include roots and
# definitions of a target that may not use it, must fail because that header is not found. So
# that nothing else can make it fail, the same target's flags must compile ALLOWED, and the
# flags of a target that may use FORBIDDEN must compile it.
#
#   cmake -DCOMPILER=<c++> -DFLAGS=<flags> -DWORK=<folder>
#         -DTARGET_INCLUDES=<dirs> -DTARGET_DEFINES=<definitions> -DALLOWED=<header>
#         -DWITNESS_INCLUDES=<dirs> -DWITNESS_DEFINES=<definitions> -DFORBIDDEN=<header>
#         -P include_probe.cmake
# Lists are joined with "|", as a list's ";" would split the test's command line. A header is
# given as it is written after #include: <vel/CCanChannel.h> or "abi/st_canmsg.h".

foreach(variable COMPILER WORK TARGET_INCLUDES ALLOWED WITNESS_INCLUDES FORBIDDEN)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "include_probe: ${variable} not given")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
file(MAKE_DIRECTORY ${WORK})

# compile(<name> <includes> <definitions> <header> <status variable> <output variable> [flags...])
function(compile name includes definitions header status_out output_out)
  set(source ${WORK}/${name}.cpp)
  file(WRITE ${source} "#include ${header}\n")
  string(REPLACE "|" ";" includes "${includes}")
  string(REPLACE "|" ";" definitions "${definitions}")
  set(arguments ${flags} ${ARGN})
  foreach(dir IN LISTS includes)
    list(APPEND arguments -I${dir})
  endforeach()
  foreach(definition IN LISTS definitions)
    list(APPEND arguments -D${definition})
  endforeach()
  execute_process(COMMAND ${COMPILER} ${arguments} -fsyntax-only ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${status_out} ${status} PARENT_SCOPE)
  set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

compile(allowed "${TARGET_INCLUDES}" "${TARGET_DEFINES}" "${ALLOWED}" status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The target's own flags do not compile #include ${ALLOWED}:\n${output}")
endif()

compile(witness "${WITNESS_INCLUDES}" "${WITNESS_DEFINES}" "${FORBIDDEN}" status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
          "#include ${FORBIDDEN} does not compile where it may be used either:\n${output}")
endif()

# Only the target's own roots are searched: the system's folders may hold an installed copy of
# this library's public headers (a package of it), which says nothing about the layers. So a
# header the roots reach fails further on, for want of a standard header, or compiles.
compile(forbidden "${TARGET_INCLUDES}" "${TARGET_DEFINES}" "${FORBIDDEN}" status output -nostdinc)
string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" name "${FORBIDDEN}")
string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" pattern "${name}")
# GCC: "error: <name>: No such file or directory"; Clang: "error: '<name>' file not found".
set(not_found "error: ${pattern}: No such file or directory|error: '${pattern}' file not found")
if(status EQUAL 0)
  message(FATAL_ERROR "#include ${FORBIDDEN} compiled, but this target may not use it")
elseif(NOT output MATCHES "${not_found}")
  message(FATAL_ERROR "#include ${FORBIDDEN} is reached through the target's include roots "
                      "(the compile failed further on):\n${output}")
endif()
message(STATUS "#include ${FORBIDDEN} is refused: ${name} is not found")
