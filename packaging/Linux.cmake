# The Linux program as a Debian package: the program in /usr/bin, its private libraries and its
# Windows folder under /usr/lib/<multiarch>/audiodiag, and what a desktop shows of it: the menu's
# entry, the icon, the software centre's metadata, and the manual page.

# The project's home page, where the software centre also finds the screenshot. example.org holds
# its place until the project has a home of its own.
set(AUDIODIAG_HOMEPAGE "https://audiodiag.example.org" CACHE STRING "The project's home page")
set(AUDIODIAG_MAINTAINER "The AudioDiag developers <audiodiag@example.org>"
    CACHE STRING "Who maintains the package")
set(AUDIODIAG_SCREENSHOT_URL "${AUDIODIAG_HOMEPAGE}/linux-window.png")
string(REGEX MATCH "<(.*)>" email "${AUDIODIAG_MAINTAINER}")
set(AUDIODIAG_MAINTAINER_EMAIL ${CMAKE_MATCH_1})
execute_process(COMMAND date -u -R -d "${AUDIODIAG_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE AUDIODIAG_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE MULTIARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# Libraries are read, not run.
set(library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS AudioDiag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS win32_standin alsamixer_driver LIBRARY DESTINATION ${AUDIODIAG_LIBRARY_DIR}
        PERMISSIONS ${library_permissions})
install(TARGETS MMDevAPI LIBRARY DESTINATION ${AUDIODIAG_SYSTEM_DIR}
        PERMISSIONS ${library_permissions})
# Stripped for the package as Debian strips its own (dh_strip): the compilers' notes in .comment
# go too.
set(shipped_files ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:AudioDiag>
    ${AUDIODIAG_LIBRARY_DIR}/$<TARGET_FILE_NAME:win32_standin>
    ${AUDIODIAG_LIBRARY_DIR}/$<TARGET_FILE_NAME:alsamixer_driver>
    ${AUDIODIAG_SYSTEM_DIR}/$<TARGET_FILE_NAME:MMDevAPI>)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(file ${shipped_files})
            execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

configure_file(linux/application.desktop.in ${AUDIODIAG_APP_ID}.desktop @ONLY)
configure_file(linux/application.metainfo.xml.in ${AUDIODIAG_APP_ID}.metainfo.xml @ONLY)
configure_file(linux/audiodiag.1.in audiodiag.1 @ONLY)
configure_file(linux/changelog.in changelog @ONLY)
configure_file(linux/copyright.in copyright COPYONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${AUDIODIAG_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon in the theme that every desktop reads: the drawing, and images of it in the usual
# sizes, for readers that do not draw SVG (Qt without its SVG plugin among them).
audiodiag_icon_images(${CMAKE_CURRENT_BINARY_DIR}/icons theme_images
                      SIZES 16 22 24 32 48 64 128 256)
add_custom_target(theme_icons ALL DEPENDS ${theme_images})
install(FILES ${AUDIODIAG_ICON_DRAWING}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${AUDIODIAG_APP_ID}.svg)
foreach(image IN LISTS theme_images)
    get_filename_component(size ${image} NAME_WE)
    install(FILES ${image} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
            RENAME ${AUDIODIAG_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${AUDIODIAG_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog go compressed, without a name or time in the header, so that
# the same sources make the same package.
foreach(file audiodiag.1 changelog)
    add_custom_command(OUTPUT ${file}.gz
                       COMMAND gzip -9 -n -c ${file} > ${file}.gz
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
endforeach()
add_custom_target(compressed_documents ALL
                  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/audiodiag.1.gz
                          ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/audiodiag.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/audiodiag)

# What the package holds, built without the tests: `cmake --build --preset linux-package`, then
# `cpack --preset linux`.
add_custom_target(package_contents)
add_dependencies(package_contents AudioDiag MMDevAPI win32_standin alsamixer_driver
                 compressed_documents theme_icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME audiodiag)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${AUDIODIAG_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${AUDIODIAG_HOMEPAGE})
# Under the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "AudioDiag opens one window with a line per active output device of the sound
server (PulseAudio, or PipeWire's PulseAudio server): the device's name, its
channel layout and mix format, its master volume in percent and a mark when it
is muted. A change of volume or mute made by any program replaces the device's
line at once. A text box reports the system version and where the endpoint
audio library that serves the list lies.")
# What the programs link, as dpkg-shlibdeps finds it; the private libraries are the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/${AUDIODIAG_LIBRARY_DIR})
# PipeWire's PulseAudio server first: the sound server of Debian 12's desktops.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libasound2-plugins")
