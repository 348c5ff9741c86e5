# What "cmake --install" puts where, and the Debian package made of it
# ("cpack -G DEB"). Linux only: the desktop entry, the icons, the AppStream
# metadata and the package are the Linux desktop's. Nothing of the tests or
# the test rig is installed.
#
# The version is project()'s alone: the app (JUCE_APPLICATION_VERSION_STRING,
# set in OrvikJuce.cmake), the footer, --version, the AppStream release, the
# man page, the changelog and the package all take PROJECT_VERSION.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(GNUInstallDirs)

# The desktop's id for the app: its desktop entry, icon and AppStream
# component are named after it, and it must never change once users have
# the app in their menus. Reverse DNS of a domain the project can register,
# with the hyphen of its name written as an underscore, as desktop entry ids
# require ("orvik-music" is the name the catalogue's host uses).
set(ORVIK_APP_ID "org.orvik_music.FirmwareUpdater")
set(ORVIK_APP_NAME "Orvik Firmware Updater")          # also the window's WM_CLASS
set(ORVIK_COMMAND "orvik-firmware-updater")
string(TOUPPER "${ORVIK_COMMAND}" ORVIK_COMMAND_UPPER)
set(ORVIK_PACKAGE_NAME "orvik-firmware-updater")
set(ORVIK_PROJECT_LICENSE "GPL-3.0-or-later")
set(ORVIK_COPYRIGHT "2026, Orvik Music, Inc.")
set(ORVIK_MAINTAINER_NAME "Orvik Music, Inc.")
set(ORVIK_MAINTAINER "Orvik Firmware Updater developers <firmware-updater@orvik-music.example>")
set(ORVIK_HOMEPAGE "https://orvik-music.example/firmware-updater/" CACHE STRING
    "The app's homepage, for the AppStream metadata and the package")
# The day this version was released, for the AppStream release, the man page
# and the changelog.
set(ORVIK_RELEASE_DATE "2026-12-13")
set(ORVIK_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")

set(ORVIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ORVIK_GENERATED_DIR ${PROJECT_BINARY_DIR}/packaging)

configure_file(${ORVIK_PACKAGING_DIR}/app.desktop.in
               ${ORVIK_GENERATED_DIR}/${ORVIK_APP_ID}.desktop @ONLY)
configure_file(${ORVIK_PACKAGING_DIR}/app.metainfo.xml.in
               ${ORVIK_GENERATED_DIR}/${ORVIK_APP_ID}.metainfo.xml @ONLY)
configure_file(${ORVIK_PACKAGING_DIR}/command.1.in
               ${ORVIK_GENERATED_DIR}/${ORVIK_COMMAND}.1 @ONLY)
configure_file(${ORVIK_PACKAGING_DIR}/copyright.in
               ${ORVIK_GENERATED_DIR}/copyright @ONLY)
configure_file(${ORVIK_PACKAGING_DIR}/changelog.in
               ${ORVIK_GENERATED_DIR}/changelog @ONLY)

# Debian keeps man pages and changelogs compressed, without the name and
# time gzip would otherwise record (so that builds are reproducible).
set(ORVIK_COMPRESSED "")
foreach(file ${ORVIK_COMMAND}.1 changelog)
    add_custom_command(
        OUTPUT ${ORVIK_GENERATED_DIR}/${file}.gz
        COMMAND gzip -9 -n -c ${ORVIK_GENERATED_DIR}/${file} > ${ORVIK_GENERATED_DIR}/${file}.gz
        DEPENDS ${ORVIK_GENERATED_DIR}/${file}
        VERBATIM)
    list(APPEND ORVIK_COMPRESSED ${ORVIK_GENERATED_DIR}/${file}.gz)
endforeach()
add_custom_target(orvik_compressed_docs ALL DEPENDS ${ORVIK_COMPRESSED})

# ---------------------------------------------------------------- install
# JUCE names the program after the product ("Orvik Firmware Updater"); it is
# installed under the command's name. install(PROGRAMS) does not strip, so
# "--strip" (and the package, CPACK_STRIP_FILES) strips it here.
install(PROGRAMS $<TARGET_FILE:OrvikFirmwareUpdater>
        DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME ${ORVIK_COMMAND})
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${ORVIK_COMMAND}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

install(FILES ${ORVIK_GENERATED_DIR}/${ORVIK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVIK_GENERATED_DIR}/${ORVIK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ORVIK_APP_ID}.svg)
foreach(size ${ORVIK_ICON_SIZES})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/app-icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${ORVIK_APP_ID}.png)
endforeach()
install(FILES ${ORVIK_GENERATED_DIR}/${ORVIK_COMMAND}.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ORVIK_GENERATED_DIR}/copyright ${ORVIK_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVIK_PACKAGE_NAME})

# ---------------------------------------------------------------- package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${ORVIK_MAINTAINER_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install new firmware into Orvik instruments over MIDI")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${ORVIK_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVIK_HOMEPAGE})
# The summary is the synopsis; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop application that installs new firmware into Orvik electronic
musical instruments (the Aurelin, the Dunmere, the Kestrin-8 and the
Solvane). It finds a connected instrument by its MIDI port, lists the
firmware releases published for it, downloads the chosen one, checks its
digest and sends it to the instrument over MIDI.")
# The libraries the program links, as dpkg-shlibdeps finds them. JUCE opens
# the X11 libraries at run time (dlopen), where dpkg-shlibdeps cannot see
# them, so they are named here; the package's Depends holds both.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2, libxss1")
# Files under /usr/share/doc, /usr/share/man and the like are owned by root
# and not executable; CPack's own default for directories is 0755.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# Relocations made read-only at start-up (the Global Offset Table too), as
# Debian builds its own programs.
target_link_options(OrvikFirmwareUpdater PRIVATE -Wl,-z,relro -Wl,-z,now)
