# 32-bit Windows, cross-built with Debian's MinGW-w64 (posix threads: the win32 model of GCC 12
# has no std::mutex). Test programs run under wine through wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VEL_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEL_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the roots only, never from the build machine's own
# (Linux) folders: the MinGW tree, and each prefix named in CMAKE_PREFIX_PATH (an unpacked VelAPI
# zip, say), which would otherwise be looked for under the MinGW tree.
set(vel_user_prefixes ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" vel_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND vel_user_prefixes ${vel_env_prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VEL_MINGW_TRIPLET} ${vel_user_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++ is linked statically. libgcc is not: this compiler unwinds with DWARF-2 tables, and a
# static unwinder in each module cannot carry an exception out of the DLL that threw it, yet
# CCanChannel's constructor throws from VelAPI.dll into the application. The shared unwinder
# brings libgcc_s_dw2-1.dll and the libwinpthread-1.dll it imports; both are installed beside
# the library and put on wine's search path for the tests, and so is libstdc++-6.dll, which an
# application built with this compiler's defaults (a shared libstdc++) needs.
foreach(vel_kind EXE SHARED MODULE)
  set(CMAKE_${vel_kind}_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
endforeach()

set(VEL_MINGW_RUNTIME_DLLS "")
foreach(vel_runtime libgcc_s_dw2-1.dll libwinpthread-1.dll libstdc++-6.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${vel_runtime}
                  OUTPUT_VARIABLE vel_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(vel_runtime_path "${vel_runtime_path}" REALPATH)
  list(APPEND VEL_MINGW_RUNTIME_DLLS "${vel_runtime_path}")
endforeach()

# Tests are listed when ctest runs rather than after each link, so a build needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# wine-run <prefix> <runtime dirs> <program> <arguments>: the prefix lives in the build tree, so
# builds do not share or disturb the user's own ~/.wine.
set(vel_runtime_dirs "")
foreach(vel_runtime_path IN LISTS VEL_MINGW_RUNTIME_DLLS)
  get_filename_component(vel_runtime_dir "${vel_runtime_path}" DIRECTORY)
  list(APPEND vel_runtime_dirs "${vel_runtime_dir}")
endforeach()
list(JOIN vel_runtime_dirs ":" VEL_MINGW_RUNTIME_DIRS)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix ${VEL_MINGW_RUNTIME_DIRS})
