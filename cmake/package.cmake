# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install`
# installs, under /usr. Its dependencies are the packages the program needs at run time:
# the libraries its program and modules link (found by dpkg-shlibdeps) and, named here,
# what it runs or loads without linking it: Mono's compiler and bundler with the two
# framework assemblies the games reference and the drawing library behind them, and the
# certificates for icon downloads.
if(WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME spindrel)
set(CPACK_PACKAGE_VENDOR KELDO)
set(CPACK_PACKAGE_CONTACT "Spindrel developers <spindrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Run games by name without the games themselves")
set(CPACK_PACKAGE_DESCRIPTION "A small launcher that lists games and starts, for each \
one you run, a tiny stand-in program bearing the game's executable name, so that software \
which recognises games by their running executables sees the game as running.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "mono-devel, mono-mcs, libmono-system-windows-forms4.0-cil, libmono-system-drawing4.0-cil, libgdiplus, ca-certificates")
include(CPack)
