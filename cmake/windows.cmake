# The Windows build, cross-compiled with mingw-w64 (scripts/build-windows):
#   CMAKE_TOOLCHAIN_FILE  cmake/mingw-w64-x86_64.cmake
#   CMAKE_PREFIX_PATH     the library folders scripts/windows-deps prints
#   ZELKAR_HOST_TOOLS     a host build folder that made the tools run at build
#                         time (picture maker, composer, fixture maker)
#
# Every program is linked statically: the C++ runtime, winpthreads, SDL2,
# libopenmpt and zlib are inside each .exe, so it runs from any folder with
# nothing beside it but its module.

add_link_options(-static $<$<CONFIG:Release>:-s>)
# The main thread's stack as large as Linux gives it (8 MiB, not Windows' 1 MiB):
# the show's objects and the tests' keep their room.
add_link_options(-Wl,--stack,8388608)
enable_language(RC)  # the show's icon and version details

# The toolchain searches only under its roots: the library folders are roots too.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# SDL2's own CMake package; its static target carries the Windows system libraries.
find_package(SDL2 CONFIG REQUIRED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)

# libopenmpt's pkg-config file, from the given folders only (never the host's).
set(pkg_config_dirs)
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND pkg_config_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENMPT REQUIRED libopenmpt)
add_library(PkgConfig::OPENMPT INTERFACE IMPORTED)
target_include_directories(PkgConfig::OPENMPT INTERFACE ${OPENMPT_STATIC_INCLUDE_DIRS})
target_link_directories(PkgConfig::OPENMPT INTERFACE ${OPENMPT_STATIC_LIBRARY_DIRS})
target_link_libraries(PkgConfig::OPENMPT INTERFACE ${OPENMPT_STATIC_LIBRARIES})

# The tools that run at build time come from the host build, as imported
# targets of the same names; tools/ builds them only where they are missing.
set(ZELKAR_HOST_TOOLS "" CACHE PATH "host build folder with the build-time tools")
if(NOT EXISTS "${ZELKAR_HOST_TOOLS}/zelkar-host-tools.cmake")
  message(FATAL_ERROR "ZELKAR_HOST_TOOLS must name a host build of zelkar (it exports zelkar-host-tools.cmake); "
                      "scripts/build-windows makes one.")
endif()
include("${ZELKAR_HOST_TOOLS}/zelkar-host-tools.cmake")
