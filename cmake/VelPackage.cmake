# Packages of what `cmake --install` puts in place (cpack --preset package / mingw32):
#   Linux    a Debian package, velapi_<version>_<arch>.deb, of a build installed to /usr;
#   Windows  a zip, velapi-<version>-win32.zip, of the 32-bit MinGW build.
set(CPACK_PACKAGE_NAME velapi)
set(CPACK_PACKAGE_VENDOR "The VelAPI developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "VelAPI gives applications one C++20 class per CAN net, CCanChannel, over the maker's CAN "
    "driver library VELDRV32.dll, which it loads at run time. The package holds the library, "
    "its headers, CMake and pkg-config files, the simulator (a VELDRV32.dll of our own with a "
    "virtual CAN bus, so that applications run with no CAN hardware), the velcan tool with its "
    "manual page, the demo and the documentation with the API reference. The maker's driver is "
    "not part of it. Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# The builds carry debugging information; the packages do not.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velapi-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The VelAPI developers <velapi@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  # The run-time dependencies as dpkg-shlibdeps finds them; the package's own library is
  # looked up where the package puts it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # The Python module is an extension for one minor version of Python 3, which dpkg-shlibdeps
  # does not see (it links no libpython); python-can is needed for the interface vel alone.
  if(TARGET velapi_python AND VEL_PYTHON_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VEL_PYTHON_PACKAGE_DEPENDS}")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-can")
  endif()
endif()

include(CPack)
