include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VelAPI EXPORT VelAPITargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
configure_file(${PROJECT_SOURCE_DIR}/cmake/velapi.pc.in ${PROJECT_BINARY_DIR}/velapi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
