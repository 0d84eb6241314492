# The export scaffolding of a driver library: what it is called and which names it exports.
#
#   vel_driver_exports(<target> [OPTIONAL_EXPORTS])
#     makes the shared library <target> a VELDRV32.dll that exports exactly the names of the
#     export list (src/abi/driver_exports.def), undecorated, as the maker's driver does; with
#     OPTIONAL_EXPORTS also those of src/abi/driver_optional_exports.def, which the driver then
#     defines every one of.
#
# ELF linkers get a version script written from the export lists, so a name missing from the
# driver fails the link and nothing else leaves it. On Windows the exports are marked in the
# code (kit/exports.h); MinGW's linker strips the stdcall decoration (--kill-at). A driver that
# needs other export names can add a module definition of its own instead.
set(VEL_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/abi/driver_exports.def)
set(VEL_OPTIONAL_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/abi/driver_optional_exports.def)
set(VEL_DRIVER_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/VELDRV32.map CACHE INTERNAL "")
set(VEL_DRIVER_OPTIONAL_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/VELDRV32_optional.map
    CACHE INTERNAL "")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEL_EXPORT_LIST}
                                                            ${VEL_OPTIONAL_EXPORT_LIST})
function(vel_export_names list out)
  file(STRINGS ${list} lines REGEX "^VEL_DRIVER_EXPORT\\(")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^VEL_DRIVER_EXPORT\\(([A-Za-z0-9_]+)," match "${line}")
    string(APPEND names "    ${CMAKE_MATCH_1};\n")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
vel_export_names(${VEL_EXPORT_LIST} vel_export_names)
vel_export_names(${VEL_OPTIONAL_EXPORT_LIST} vel_optional_export_names)
file(CONFIGURE OUTPUT ${VEL_DRIVER_VERSION_SCRIPT}
     CONTENT "{\n  global:\n${vel_export_names}  local:\n    *;\n};\n")
file(CONFIGURE OUTPUT ${VEL_DRIVER_OPTIONAL_VERSION_SCRIPT}
     CONTENT "{\n  global:\n${vel_export_names}${vel_optional_export_names}  local:\n    *;\n};\n")

function(vel_driver_exports target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OPTIONAL_EXPORTS" "" "")
  set(script ${VEL_DRIVER_VERSION_SCRIPT})
  if(arg_OPTIONAL_EXPORTS)
    set(script ${VEL_DRIVER_OPTIONAL_VERSION_SCRIPT})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME VELDRV32 PREFIX "" SUFFIX ".dll"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(MINGW)
    target_link_options(${target} PRIVATE "LINKER:--kill-at")
  elseif(NOT APPLE AND NOT WIN32)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${script}"
      "LINKER:--no-undefined-version")
    if(NOT VEL_SANITIZE)
      # Sanitizer runtimes come with the executable, so only plain builds can demand this.
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
