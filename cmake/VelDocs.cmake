# The API reference: Doxygen over the public headers and docs/reference, into
# <build>/reference/html. The target `docs` exists when Doxygen is found; with VEL_BUILD_DOCS
# (the ci preset) it is part of every build, Doxygen is required and every warning fails it.
option(VEL_BUILD_DOCS "Build the API reference with every build (needs Doxygen)" OFF)

find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  if(VEL_BUILD_DOCS)
    message(FATAL_ERROR "VEL_BUILD_DOCS needs Doxygen (Debian: apt-get install doxygen)")
  endif()
  message(STATUS "Doxygen not found: no target docs")
  return()
endif()
find_package(Python3 COMPONENTS Interpreter QUIET)

if(VEL_WARNINGS_AS_ERRORS)
  set(VEL_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(VEL_DOCS_WARN_AS_ERROR NO)
endif()
set(VEL_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/reference)
configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${VEL_DOCS_OUTPUT}/Doxyfile @ONLY)

file(GLOB vel_docs_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/vel/*.h
     ${PROJECT_SOURCE_DIR}/docs/reference/*.md ${PROJECT_SOURCE_DIR}/examples/*.cpp)
# Doxygen does not warn about enumerators without documentation; the check reads its XML.
set(vel_docs_check "")
if(Python3_Interpreter_FOUND)
  set(vel_docs_check COMMAND Python3::Interpreter
      ${PROJECT_SOURCE_DIR}/docs/reference/check_documented.py ${VEL_DOCS_OUTPUT}/xml)
elseif(VEL_BUILD_DOCS)
  message(FATAL_ERROR "VEL_BUILD_DOCS needs Python 3 for the check of the reference")
endif()
# The stamp is written only after a clean run, so a failed one is repeated by the next build.
set(vel_docs_stamp ${VEL_DOCS_OUTPUT}/docs.stamp)
add_custom_command(OUTPUT ${vel_docs_stamp}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${VEL_DOCS_OUTPUT}/html ${VEL_DOCS_OUTPUT}/xml
                   COMMAND Doxygen::doxygen ${VEL_DOCS_OUTPUT}/Doxyfile
                   ${vel_docs_check}
                   COMMAND ${CMAKE_COMMAND} -E touch ${vel_docs_stamp}
                   DEPENDS ${vel_docs_inputs} ${VEL_DOCS_OUTPUT}/Doxyfile
                           ${PROJECT_SOURCE_DIR}/docs/reference/check_documented.py
                   WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                   COMMENT "API reference in ${VEL_DOCS_OUTPUT}/html"
                   VERBATIM)
if(VEL_BUILD_DOCS)
  add_custom_target(docs ALL DEPENDS ${vel_docs_stamp})
else()
  add_custom_target(docs DEPENDS ${vel_docs_stamp})
endif()
