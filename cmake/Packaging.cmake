# The Debian package of picnote (cpack -G DEB, as scripts/package.sh runs it): what
# `cmake --install` puts under /usr, with dependencies found by dpkg-shlibdeps from what the
# program links, plus the pieces Qt and the window load at run time, which no link shows.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME picnote)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "picnote developers <picnote@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a picture together with a short note in one file")
# CPack puts the summary on the first line and this below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "picnote is a small program with one window. It makes a picture from the bitmap\n\
file bug.bmp, shows it beside a short note, saves note and picture together in\n\
the data file aaa.dat and loads both back. Started from the menu it works in\n\
~/picnote, which receives a sample picture on the first start.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 and Wayland platform plugins are loaded by name, not linked; the window's font
# is the IPA gothic face.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, fonts-ipafont-gothic")
include(CPack)
