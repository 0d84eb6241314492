# The export scaffolding of a driver library: what it is called and which names it exports.
#
#   vel_driver_exports(<target>)
#     makes the shared library <target> a VELDRV32.dll that exports exactly the names of the
#     export list (src/abi/driver_exports.def), undecorated, as the maker's driver does.
#
# ELF linkers get a version script written from the export list, so a name missing from the
# driver fails the link and nothing else leaves it. On Windows the exports are marked in the
# code (kit/exports.h); MinGW's linker strips the stdcall decoration (--kill-at). A driver that
# needs other export names can add a module definition of its own instead.
set(VEL_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/abi/driver_exports.def)
set(VEL_DRIVER_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/VELDRV32.map CACHE INTERNAL "")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEL_EXPORT_LIST})
file(STRINGS ${VEL_EXPORT_LIST} vel_export_lines REGEX "^VEL_DRIVER_EXPORT\\(")
set(vel_export_names "")
foreach(line IN LISTS vel_export_lines)
  string(REGEX MATCH "^VEL_DRIVER_EXPORT\\(([A-Za-z0-9_]+)," vel_match "${line}")
  string(APPEND vel_export_names "    ${CMAKE_MATCH_1};\n")
endforeach()
file(CONFIGURE OUTPUT ${VEL_DRIVER_VERSION_SCRIPT}
     CONTENT "{\n  global:\n${vel_export_names}  local:\n    *;\n};\n")

function(vel_driver_exports target)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME VELDRV32 PREFIX "" SUFFIX ".dll"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(MINGW)
    target_link_options(${target} PRIVATE "LINKER:--kill-at")
  elseif(NOT APPLE AND NOT WIN32)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VEL_DRIVER_VERSION_SCRIPT})
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${VEL_DRIVER_VERSION_SCRIPT}"
      "LINKER:--no-undefined-version")
    if(NOT VEL_SANITIZE)
      # Sanitizer runtimes come with the executable, so only plain builds can demand this.
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
