# What an installation holds beyond the programs' own rules, and the packages
# made from it with CPack: a Debian package and a relocatable tar.gz.
#
#   cpack --config build/CPackConfig.cmake -B OUT   (or: cmake --build build --target package)

# The capture program goes along with the show.
install(TARGETS zelkar-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry is written at install time, when the prefix is known.
set(ZELKAR_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/ports/desktop/resources/zelkar.desktop.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake.in
               ${CMAKE_BINARY_DIR}/install_desktop_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/install_desktop_entry.cmake)

# The release: the top entry of the Debian changelog names the package's
# version, which must be this project's, and the date the manual pages and the
# AppStream data carry.
set(ZELKAR_DEBIAN_RELEASE 1)
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} heading REGEX "^zelkar \\(" LIMIT_COUNT 1)
file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)]+)\\)" unused "${heading}")
if(NOT CMAKE_MATCH_1 STREQUAL "${PROJECT_VERSION}-${ZELKAR_DEBIAN_RELEASE}")
  message(FATAL_ERROR "${changelog}: its top entry is version '${CMAKE_MATCH_1}', the package "
                      "${PROJECT_VERSION}-${ZELKAR_DEBIAN_RELEASE}: add an entry for this release")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(JOIN "|" month_names ${months})
if(NOT trailer MATCHES ", ([0-9]?[0-9]) (${month_names}) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${changelog}: no date in the top entry's closing line: '${trailer}'")
endif()
set(day ${CMAKE_MATCH_1})
set(month_name ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_3})
string(REGEX REPLACE "^0" "" day ${day})
list(FIND months ${month_name} month)
math(EXPR month "${month} + 1")
foreach(part day month)
  if(${part} LESS 10)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(ZELKAR_RELEASE_DATE "${year}-${month}-${day}")

# Manual pages and the changelog, compressed as Debian keeps them.
find_program(ZELKAR_GZIP gzip REQUIRED)
set(compressed_docs)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${ZELKAR_GZIP} -9 -n -c ${changelog} > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${changelog}
  COMMENT "Compressing the Debian changelog")
list(APPEND compressed_docs ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(page zelkar.6 zelkar-capture.1)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(ZELKAR_VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${ZELKAR_GZIP} -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND compressed_docs ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_docs})

# What lintian is told to let pass, each with the reason beside it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zelkar)

# What software centres list: the AppStream data, named by the component's id.
set(ZELKAR_APPSTREAM_ID org.example.zelkar)
set(metainfo ${CMAKE_BINARY_DIR}/${ZELKAR_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelkar.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licence, where Debian looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# --- Packages ---------------------------------------------------------------
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME zelkar)
set(CPACK_PACKAGE_VENDOR "The zelkar developers")
set(CPACK_PACKAGE_CONTACT "The zelkar developers <zelkar@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running audiovisual intro with four real-time effects")
set(CPACK_PACKAGE_DESCRIPTION
  "A tracker module plays while four effects drawn in software at 320 x 200 in
256 colours follow each other: a fire with drifting glows, two shaded solids
over a wave pattern, a texture-mapped cube and a plasma under a wireframe star.
The song's order position picks the scene and its play time paces the frames.
It plays the soundtrack made for it, or any module libopenmpt plays. Also holds
zelkar-capture, which renders the show offline to pictures and sound or to a
video.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)

# Debian: the run-time libraries as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZELKAR_DEBIAN_RELEASE})
# The show is watched, not played: Debian's section games would want it in
# /usr/games, which is not on the PATH the tar.gz's menu entry relies on.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The archive: one folder with bin/ and share/, to unpack anywhere.
set(CPACK_PACKAGE_FILE_NAME "zelkar-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
