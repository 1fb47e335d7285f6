# What a Windows user downloads: zelkar-windows-x64.zip (target windows_package)
# holding one folder "zelkar" with
#   zelkar.exe          the show (a program with a window and no console)
#   zelkar-capture.exe  the offline capture (a console program)
#   zelkar.xm           the default soundtrack, which the show plays from its folder
#   readme.txt          what it is, keys, another module, capturing, credits
#   LICENSE.txt         the project's licence
#   licences.txt        the licences of the libraries inside the programs
# The programs are linked statically (cmake/windows.cmake): no DLLs to ship.

# The show's icon and version details as Windows resources.
configure_file(${PROJECT_SOURCE_DIR}/ports/desktop/resources/zelkar.rc.in ${CMAKE_BINARY_DIR}/zelkar.rc @ONLY)
target_sources(zelkar PRIVATE ${CMAKE_BINARY_DIR}/zelkar.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/zelkar.rc PROPERTIES OBJECT_DEPENDS ${ZELKAR_ICON_ICO})
add_dependencies(zelkar builtin_pictures)

set(ZELKAR_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/zelkar-windows-x64.zip CACHE INTERNAL "the Windows package")
set(package_root ${CMAKE_BINARY_DIR}/package)
set(package_folder ${package_root}/zelkar)

# The readme, with Windows line ends so that every editor shows its lines.
string(REGEX REPLACE "\\+.*" "" ZELKAR_OPENMPT_VERSION "${OPENMPT_VERSION}")
set(ZELKAR_SDL2_VERSION ${SDL2_VERSION})
find_package(ZLIB REQUIRED)
set(ZELKAR_ZLIB_VERSION ${ZLIB_VERSION_STRING})
set(package_readme ${CMAKE_BINARY_DIR}/readme-windows.txt)
configure_file(${PROJECT_SOURCE_DIR}/ports/desktop/resources/readme-windows.txt.in ${package_readme} @ONLY NEWLINE_STYLE CRLF)

# The licences the library builds kept (scripts/windows-deps), and those of the mingw-w64 runtime.
set(licence_parts)
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  file(GLOB kept ${prefix}/share/zelkar-licence/*.txt)
  list(APPEND licence_parts ${kept})
endforeach()
if(EXISTS /usr/share/doc/mingw-w64-common/copyright)
  list(APPEND licence_parts /usr/share/doc/mingw-w64-common/copyright)
endif()
set(licence_text "Licences of the libraries linked into zelkar.exe and zelkar-capture.exe\n")
foreach(part IN LISTS licence_parts)
  get_filename_component(name ${part} NAME_WLE)
  if(name STREQUAL "copyright")
    set(name "mingw-w64 runtime")
  endif()
  file(READ ${part} text)
  string(APPEND licence_text "\n==============================================================================\n"
                             "${name}\n"
                             "==============================================================================\n\n"
                             "${text}")
endforeach()
# Both with Windows line ends, their text otherwise as it is.
string(REPLACE "\r\n" "\n" licence_text "${licence_text}")
string(REPLACE "\n" "\r\n" licence_text "${licence_text}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE project_licence)
string(REPLACE "\n" "\r\n" project_licence "${project_licence}")
# Written only when changed, so the zip is not packed again for nothing.
file(WRITE ${CMAKE_BINARY_DIR}/licences.txt.new "${licence_text}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt.new "${project_licence}")
configure_file(${CMAKE_BINARY_DIR}/licences.txt.new ${CMAKE_BINARY_DIR}/licences.txt COPYONLY)
configure_file(${CMAKE_BINARY_DIR}/LICENSE.txt.new ${CMAKE_BINARY_DIR}/LICENSE.txt COPYONLY)

add_custom_command(
  OUTPUT ${ZELKAR_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zelkar> $<TARGET_FILE:zelkar-capture> ${ZELKAR_SOUNDTRACK}
          ${package_folder}/
  COMMAND ${CMAKE_COMMAND} -E copy ${package_readme} ${package_folder}/readme.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/licences.txt ${CMAKE_BINARY_DIR}/LICENSE.txt ${package_folder}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${package_root}
          ${CMAKE_COMMAND} -E tar cf ${ZELKAR_PACKAGE_ZIP} --format=zip zelkar
  DEPENDS zelkar zelkar-capture soundtrack ${ZELKAR_SOUNDTRACK} ${package_readme} ${CMAKE_BINARY_DIR}/licences.txt
          ${CMAKE_BINARY_DIR}/LICENSE.txt
  COMMENT "Packing zelkar-windows-x64.zip"
  VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${ZELKAR_PACKAGE_ZIP})
