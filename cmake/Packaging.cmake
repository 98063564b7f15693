# The Debian package: everything under /opt/dalmirot, runtime dependencies named from Debian 12's
# own packages (the client loads the embedded engine plugin at run time, so no shlibdeps scan finds it).
#
#   /opt/dalmirot/bin/       dalmirot (the client), kamkit (the kit), dalmirot-station-setup (with its
#                            kiosk part dalmirot-station-kiosk and the session dalmirot-kiosk-session),
#                            dalmirot-results and dalmirot-room (the room's console) when built
#   /opt/dalmirot/README.md  /opt/dalmirot/docs/  the README and the administrator's guide
#   /opt/dalmirot/demo/      the demo test materials, sources for the kit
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

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dalmirot")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Dalmirot maintainers <dalmirot@localhost>")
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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# libQt6Core/Gui/Widgets, libfbclient, the engine plugin libEngine12.so, libgcrypt, libz, the C++ runtime.
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1, "
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), "
    "libfbclient2 (>= 3.0), firebird3.0-server-core (>= 3.0), "
    "libgcrypt20 (>= 1.10), zlib1g (>= 1:1.2.13)")
# Cyrillic glyphs for the windows; the desktop folder for the shortcut.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-user-dirs")
# The new client into the program directories the set-up made.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, firebird3.0-utils")
include(CPack)
