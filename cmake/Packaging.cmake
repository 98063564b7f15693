# The Debian package: everything under /opt/dalmirot, runtime dependencies named from Debian 12's
# own packages (the client loads the embedded engine plugin at run time, so no shlibdeps scan finds it).
#
#   /opt/dalmirot/bin/       dalmirot (the client), kamkit (the kit), dalmirot-station-setup (with its
#                            kiosk part dalmirot-station-kiosk and the session dalmirot-kiosk-session),
#                            dalmirot-results and dalmirot-room (the room's console) when built
#   /opt/dalmirot/README.md  /opt/dalmirot/docs/  the README and the administrator's guide
#   /opt/dalmirot/demo/      the demo test materials, sources for the kit
#   /usr/bin/                links to the commands of /opt/dalmirot/bin
#   /usr/share/doc/dalmirot/ copyright, changelog.Debian.gz; /usr/share/man/man1/ the manual pages
#   /usr/share/lintian/overrides/dalmirot  the one tag the tree under /opt earns, with its reason
#   /usr/share/icons/hicolor/scalable/apps/dalmirot.svg  the launcher's icon
set(DM_PREFIX "/opt/dalmirot")
set(_exe_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(t dalmirot kamkit dalmirot-results dalmirot_results dalmirot-room)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${DM_PREFIX}/bin)
  endif()
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/dalmirot-station-setup ${PROJECT_SOURCE_DIR}/tools/dalmirot-kiosk-session
        DESTINATION ${DM_PREFIX}/bin)
install(FILES ${PROJECT_SOURCE_DIR}/tools/dalmirot-station-kiosk DESTINATION ${DM_PREFIX}/bin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${DM_PREFIX})
# The launcher's icon (Icon=dalmirot).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dalmirot.svg DESTINATION /usr/share/icons/hicolor/scalable/apps)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${DM_PREFIX}/docs FILES_MATCHING PATTERN "*.md"
        PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${DM_PREFIX}/demo PATTERN "*.sh"
        PERMISSIONS ${_exe_perms})

# Commands on the PATH: absolute links, as between two top-level folders.
set(DM_COMMANDS dalmirot kamkit dalmirot-results dalmirot-station-setup dalmirot-room)
set(_dm_pkg ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_dm_pkg}/bin ${_dm_pkg}/man)
foreach(c IN LISTS DM_COMMANDS)
  file(CREATE_LINK ${DM_PREFIX}/bin/${c} ${_dm_pkg}/bin/${c} SYMBOLIC)
  install(FILES ${_dm_pkg}/bin/${c} DESTINATION /usr/bin)
endforeach()

# The manual pages and the changelog, compressed as Debian's policy wants (gzip -9n: no name, no time).
set(DALMIROT_DEB_REVISION "1" CACHE STRING "Debian revision of the package (the part after the version)")
set(DALMIROT_MAINTAINER "Dalmirot developers <dalmirot-devel@lists.example.org>" CACHE STRING
    "Maintainer field of the package")
set(DM_DEB_VERSION "${PROJECT_VERSION}-${DALMIROT_DEB_REVISION}")
set(DM_MAINTAINER "${DALMIROT_MAINTAINER}")
set(DM_VERSION "${PROJECT_VERSION}")
set(_dm_gz)
foreach(c IN LISTS DM_COMMANDS)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${c}.1 ${_dm_pkg}/man/${c}.1 @ONLY)
  list(APPEND _dm_gz ${_dm_pkg}/man/${c}.1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${_dm_pkg}/changelog.Debian @ONLY)
list(APPEND _dm_gz ${_dm_pkg}/changelog.Debian)
set(_dm_gz_out)
foreach(f IN LISTS _dm_gz)
  add_custom_command(OUTPUT ${f}.gz COMMAND gzip -9nkf ${f} DEPENDS ${f} VERBATIM)
  list(APPEND _dm_gz_out ${f}.gz)
endforeach()
add_custom_target(dalmirot_package_docs ALL DEPENDS ${_dm_gz_out})
foreach(c IN LISTS DM_COMMANDS)
  install(FILES ${_dm_pkg}/man/${c}.1.gz DESTINATION /usr/share/man/man1)
endforeach()
install(FILES ${_dm_pkg}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION /usr/share/doc/dalmirot)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME dalmirot)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dalmirot")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${DALMIROT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${DALMIROT_DEB_REVISION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exam client for computer-based testing rooms")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "One PC of a testing room runs one student's test at a time: sign-in, the\n"
    "student's own variant of every task, a countdown, every answer written to a\n"
    "Firebird results database at once. Installs the client, the preparation kit\n"
    "and the station set-up command under /opt/dalmirot.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# dpkg-shlibdeps names the packages of the programs' libraries; the hand list adds what no NEEDED
# entry shows: the engine plugin libEngine12.so the client loads at run time, and the windows' fonts
# (Liberation Sans first; DejaVu Sans for a glyph it lacks).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core (>= 3.0), fonts-liberation, fonts-dejavu-core")
# The desktop folder for the shortcut.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs")
# The new client into the program directories the set-up made.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, firebird3.0-utils")
include(CPack)
