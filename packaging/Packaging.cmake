# Install rules and the Debian package (scripts/package.sh runs CPack on them).
#
# The drum library is installed once, in share/karvo-groven. Every binary looks for it upward from
# its own file, in <folder>/Contents/Resources/KARVO GROVEN DRUMS, so each bundle and the folder
# holding the two executables get a link of that name pointing at the shared copy. The links are
# relative, so an unpacked package (dpkg-deb -x) is as complete as an installed one.

set(KARVO_SHARED_LIBRARY "share/karvo-groven/KARVO GROVEN DRUMS")
set(KARVO_APP_DIR "lib/karvo-groven")
set(KARVO_VST3_DIR "lib/vst3/${KARVO_FILE_NAME}.vst3")
set(KARVO_LV2_DIR "lib/lv2/${KARVO_FILE_NAME}.lv2")

install(DIRECTORY "${KARVO_LIBRARY_DIR}/" DESTINATION "${KARVO_SHARED_LIBRARY}")

# The bundles: their binaries as targets, so that CPack strips them, and the LV2 bundle's
# descriptions; not the library copies the build places in them.
set(KARVO_PLUGIN_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS KarvoGroven_VST3
        LIBRARY DESTINATION "${KARVO_VST3_DIR}/Contents/${JUCE_TARGET_ARCHITECTURE}-linux" PERMISSIONS ${KARVO_PLUGIN_PERMISSIONS})
install(TARGETS KarvoGroven_LV2 LIBRARY DESTINATION "${KARVO_LV2_DIR}" PERMISSIONS ${KARVO_PLUGIN_PERMISSIONS})
install(DIRECTORY "$<TARGET_FILE_DIR:KarvoGroven_LV2>/" DESTINATION "${KARVO_LV2_DIR}"
        FILES_MATCHING PATTERN "*.ttl"
        PATTERN "Contents" EXCLUDE)
install(TARGETS karvo-groven KarvoGroven_Standalone RUNTIME DESTINATION "${KARVO_APP_DIR}")

# install(FILES) copies a symbolic link as a link, so each one is made here once and installed.
foreach(folder IN ITEMS "${KARVO_VST3_DIR}" "${KARVO_LV2_DIR}" "${KARVO_APP_DIR}")
    set(link_folder "${folder}/Contents/Resources")
    file(RELATIVE_PATH target "/${link_folder}" "/${KARVO_SHARED_LIBRARY}")
    string(MAKE_C_IDENTIFIER "${folder}" staging)
    set(link "${CMAKE_BINARY_DIR}/package-links/${staging}/KARVO GROVEN DRUMS")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/package-links/${staging}")
    file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
    install(FILES "${link}" DESTINATION "${link_folder}")
endforeach()

# bin/ holds small launchers rather than links to the executables: see launcher.in.
function(karvo_install_launcher name executable)
    file(RELATIVE_PATH KARVO_LAUNCH_TARGET "/bin" "/${KARVO_APP_DIR}/${executable}")
    configure_file(packaging/launcher.in "${CMAKE_BINARY_DIR}/package-launchers/${name}" @ONLY)
    install(PROGRAMS "${CMAKE_BINARY_DIR}/package-launchers/${name}" DESTINATION bin)
endfunction()
karvo_install_launcher(karvo-groven karvo-groven)
karvo_install_launcher(karvo-groven-app "${KARVO_FILE_NAME}")

install(FILES packaging/karvo-groven.desktop DESTINATION share/applications)
# resources/icon.png is 256 by 256 pixels.
install(FILES resources/icon.png DESTINATION share/icons/hicolor/256x256/apps RENAME karvo-groven.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karvo-groven)
set(CPACK_PACKAGE_VENDOR "KARVO Audio")
set(CPACK_PACKAGE_CONTACT "KARVO Audio <packages@karvo.audio>" CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum-groove generator (stand-alone app, VST3 and LV2 plug-ins)")
set(CPACK_PACKAGE_DESCRIPTION
    "KARVO GROVEN generates deterministic drum grooves for thirty genres of electronic and club\n"
    "music, plays them through its own sample player and exports them as MIDI, WAV or kit folders.\n"
    "It comes as a stand-alone app, as VST3 and LV2 plug-ins and as the command-line tool\n"
    "karvo-groven, with a default library of twelve synthesized drum kits.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://karvo.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time, so dpkg-shlibdeps cannot see them; the rest it adds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# gzip: a few seconds on two cores; xz takes five times as long for a package 7 % smaller.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
