# `cpack -G DEB` in the build folder makes kelvane_<version>_<arch>.deb from the install
# rules, under /usr, with the files that Debian wants in every package.

set(KELVANE_PACKAGE_MAINTAINER "The Kelvane! developers <kelvane-developers@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# The copyright file in Debian's machine-readable form, made from LICENSE: the copyright
# line, then the licence text as the form indents it, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licenseText)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyrightLine "${licenseText}")
set(copyrightHolder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" licenseBody "${licenseText}")
string(STRIP "${licenseBody}" licenseBody)
string(REPLACE "\n\n" "\n.\n" licenseBody "${licenseBody}")
string(REPLACE "\n" "\n " licenseBody "${licenseBody}")
set(debianFolder ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${debianFolder}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kelvane!

Files: *
Copyright: ${copyrightHolder}
License: Expat
 ${licenseBody}
Comment: The sources are under the Expat licence. The program in this package is linked
 with exiv2, which is under the GNU General Public License, version 2 or later; the built
 program is therefore distributed under the GNU General Public License, version 2 or later
 (on Debian systems, /usr/share/common-licenses/GPL-2).
")

# The package's version has no Debian revision, so Debian calls it native: its changelog
# is changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${debianFolder}/changelog @ONLY)
add_custom_command(OUTPUT ${debianFolder}/changelog.gz
  COMMAND gzip -9 -n -f -k changelog
  WORKING_DIRECTORY ${debianFolder}
  DEPENDS ${debianFolder}/changelog
  VERBATIM)
add_custom_target(kelvane_debian_changelog ALL DEPENDS ${debianFolder}/changelog.gz)

# Only in the package: `cmake --install` leaves them out.
install(FILES ${debianFolder}/copyright ${debianFolder}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelvane COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The Kelvane! developers")
set(CPACK_PACKAGE_CONTACT "${KELVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs find kelvane-probe by the path fixed when they were built: a package of a build
# made for another prefix would have them look for it where the package does not put it.
set(CPACK_KELVANE_BUILT_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagePrefix.cmake)
# What `cmake --install` puts in place, the executable service menu taken out, and the
# package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts are read at run time, so dpkg-shlibdeps cannot see them: the window's text needs
# DejaVu; colour emoji in names show with Noto.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulk file renamer driven by a chain of rules")
# CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvane! renames many files at once. Collect files, build an ordered chain
of Replace (plain text or a regular expression), Crop and Case rules, and
see every new name before anything is touched. A confirmation window checks
each planned rename; files are only renamed when every rename is sound, and
nothing is ever overwritten. Every batch is recorded first, so that the last
rename can be undone.

Dolphin, Nemo, PCManFM-Qt and Caja show an entry that opens the selected
files and folders in it. kelvane-batch runs the same rule sets from the
shell or a script, with a dry run by default, JSON output and the same undo.")
include(CPack)
