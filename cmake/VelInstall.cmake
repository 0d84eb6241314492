include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Documents go to share/doc/velapi whatever the project's name is spelt like.
set(VEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velapi)
# The simulator lies in a folder of the library's own, found through the library's run path,
# so that installing the package puts no VELDRV32.dll on the system's library search path.
set(VEL_INSTALL_DRIVERDIR ${CMAKE_INSTALL_LIBDIR}/velapi)

install(TARGETS VelAPI EXPORT VelAPITargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(NOT WIN32)
  file(RELATIVE_PATH vel_lib_to_driver ${CMAKE_INSTALL_FULL_LIBDIR}
       ${CMAKE_INSTALL_PREFIX}/${VEL_INSTALL_DRIVERDIR})
  set_target_properties(VelAPI PROPERTIES INSTALL_RPATH "$ORIGIN/${vel_lib_to_driver}:$ORIGIN")
endif()
# On Windows the library's bare-name load looks first in the application's folder: the
# simulator goes to bin/, beside the library and the programs.
if(TARGET vel_simulator AND WIN32)
  install(TARGETS vel_simulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(TARGET vel_simulator)
  install(TARGETS vel_simulator
          RUNTIME DESTINATION ${VEL_INSTALL_DRIVERDIR}
          LIBRARY DESTINATION ${VEL_INSTALL_DRIVERDIR})
endif()

# The programs find the library through the system's search where the library directory is
# one of the system's, and through a run path relative to themselves anywhere else.
if(TARGET velcan)
  install(TARGETS velcan vel-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELCAN_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} vel_system_libdir)
  if(NOT WIN32 AND vel_system_libdir EQUAL -1)
    file(RELATIVE_PATH vel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(velcan vel-demo PROPERTIES INSTALL_RPATH "$ORIGIN/${vel_bin_to_lib}")
  endif()
endif()

# The SocketCAN driver in a folder of its own: a program picks it with
# LD_LIBRARY_PATH=<prefix>/lib/velapi/socketcan.
if(TARGET vel_socketcan)
  install(TARGETS vel_socketcan LIBRARY DESTINATION ${VEL_INSTALL_DRIVERDIR}/socketcan)
endif()

# The shared unwinder and thread runtime of the MinGW build (see its toolchain file).
if(VEL_MINGW_RUNTIME_DLLS AND BUILD_SHARED_LIBS)
  install(FILES ${VEL_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# What a user reads: the licence, the README, the pages of docs/ (every one, as the README and
# the pages link to each other) and the API reference when it has been built (always in the ci
# preset, see VelDocs.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${VEL_INSTALL_DOCDIR})
file(GLOB vel_user_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${vel_user_docs} DESTINATION ${VEL_INSTALL_DOCDIR}/docs)
if(TARGET docs)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/reference/html/ DESTINATION ${VEL_INSTALL_DOCDIR}/reference
          OPTIONAL)
endif()
# Debian's form of the licence statement, for the package.
if(UNIX)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE vel_license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" vel_match "${vel_license}")
  set(VEL_COPYRIGHT ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*\n(Permission)" "\\1" vel_license_body "${vel_license}")
  string(REGEX REPLACE "\n+$" "" vel_license_body "${vel_license_body}")
  string(REGEX REPLACE "\n\n" "\n.\n" vel_license_body "${vel_license_body}")
  string(REPLACE "\n" "\n " vel_license_body "${vel_license_body}")
  set(VEL_LICENSE_BODY " ${vel_license_body}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/copyright.in ${PROJECT_BINARY_DIR}/copyright
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${VEL_INSTALL_DOCDIR})
endif()

install(EXPORT VelAPITargets NAMESPACE VelAPI:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelAPI)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelAPIConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VelAPIConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelAPI)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelAPIConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelAPIConfig.cmake ${PROJECT_BINARY_DIR}/VelAPIConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelAPI)

if(BUILD_SHARED_LIBS)
  set(VEL_PC_CFLAGS "")
else()
  set(VEL_PC_CFLAGS "-DVEL_STATIC")
endif()
# What a static library needs besides: the loader's dlopen on POSIX (nothing where it is in the
# C library or, on Windows, in kernel32).
set(VEL_PC_LIBS_PRIVATE "")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND VEL_PC_LIBS_PRIVATE " -l${library}")
endforeach()
string(STRIP "${VEL_PC_LIBS_PRIVATE}" VEL_PC_LIBS_PRIVATE)
# Installed to /usr (the package), the prefix is written as it is, so that pkg-config knows
# /usr/include and the system's library folder and leaves them out of the flags. Anywhere else
# it is relative to the .pc file's own folder, so that the installed tree can be moved.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VEL_PC_PREFIX "/usr")
else()
  file(RELATIVE_PATH vel_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" vel_pc_to_prefix "${vel_pc_to_prefix}")
  set(VEL_PC_PREFIX "\${pcfiledir}/${vel_pc_to_prefix}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/velapi.pc.in ${PROJECT_BINARY_DIR}/velapi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
