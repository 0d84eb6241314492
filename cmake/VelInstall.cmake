include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VelAPI EXPORT VelAPITargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The simulator goes beside the library, which finds it there by default (RUNPATH $ORIGIN).
if(TARGET vel_simulator)
  install(TARGETS vel_simulator
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The SocketCAN driver in a folder of its own: a program picks it with
# LD_LIBRARY_PATH=<prefix>/lib/velapi/socketcan.
if(TARGET vel_socketcan)
  install(TARGETS vel_socketcan LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velapi/socketcan)
endif()

# The shared unwinder and thread runtime of the MinGW build (see its toolchain file).
if(VEL_MINGW_RUNTIME_DLLS AND BUILD_SHARED_LIBS)
  install(FILES ${VEL_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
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
# Relative to the .pc file's own folder, so the package can be installed to any prefix.
file(RELATIVE_PATH VEL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/velapi.pc.in ${PROJECT_BINARY_DIR}/velapi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
