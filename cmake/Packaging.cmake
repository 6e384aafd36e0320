# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local
#   cd build && cpack            # writes skelbo_<version>_<arch>.deb
#
# The program itself is installed by the top-level install(TARGETS skelbo).
# This file adds what makes it fit a desktop: the menu entry, the icon in
# two forms, the software-centre description, the simulated board, the
# manual page, the licence and the documentation.
include(GNUInstallDirs)

set(SKELBO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
# The desktop entry and the metainfo are named by this id, and the window
# gives it as its desktop file name (src/ui/mainwindow.cpp).
set(SKELBO_APP_ID io.github.skelbo.Skelbo)

# Debian wants the manual page and the changelog compressed, and compressed
# without a name or time stamp so that the package builds the same twice.
find_program(SKELBO_GZIP gzip REQUIRED)
set(SKELBO_GZ_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(SKELBO_GZ_FILES)
foreach(pair "docs/skelbo.1;skelbo.1.gz" "packaging/changelog;changelog.gz")
  list(GET pair 0 src)
  list(GET pair 1 gz)
  add_custom_command(
    OUTPUT ${SKELBO_GZ_DIR}/${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SKELBO_GZ_DIR}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${SKELBO_GZIP}
            ${CMAKE_CURRENT_LIST_DIR}/../${src} ${SKELBO_GZ_DIR}/${gz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../${src}
    COMMENT "Compressing ${src}"
    VERBATIM)
  list(APPEND SKELBO_GZ_FILES ${SKELBO_GZ_DIR}/${gz})
endforeach()
add_custom_target(skelbo_docs ALL DEPENDS ${SKELBO_GZ_FILES})

install(FILES ${SKELBO_GZ_DIR}/skelbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SKELBO_GZ_DIR}/changelog.gz
              ${SKELBO_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skelbo)

install(FILES ${SKELBO_PACKAGING_DIR}/${SKELBO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SKELBO_PACKAGING_DIR}/skelbo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${SKELBO_PACKAGING_DIR}/skelbo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${SKELBO_PACKAGING_DIR}/${SKELBO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The simulated board, so the program can be tried without hardware:
#   python3 /usr/share/skelbo/skelbo_board.py
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/../tools/skelbo_board.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/skelbo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md
              ${CMAKE_CURRENT_LIST_DIR}/../docs/board-guide.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skelbo)

# --- the Debian package -------------------------------------------------------
set(SKELBO_PACKAGE_MAINTAINER "Skelbo developers <skelbo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skelbo)
set(CPACK_PACKAGE_VENDOR "Skelbo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SKELBO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for a BASIC board on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "Skelbo is a desktop terminal for one serial line, typically a USB-to-serial
bridge in front of a small computer board that runs BASIC. It shows an 80x24
VT/ANSI character screen with colours and a graphics layer that the board
draws on, reports mouse clicks, paces pasted text by the board's echo, runs
XMODEM transfers in both directions and keeps a log file.
.
A simulated board (python3 /usr/share/skelbo/skelbo_board.py) lets you try
it without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SKELBO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from the binary itself (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A monospaced font that is there on every desktop; python3 runs the
# simulated board.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
