# The packages, made by CPack from the install rules (cmake/install.cmake); scripts/package.sh
# runs it. Linux: a .deb (grainpeek_VERSION_ARCH.deb) whose Depends dpkg-shlibdeps works out
# from the libraries the programs link. Windows: grainpeek-VERSION-windows-x86_64.zip with
# one folder of that name.
set(CPACK_PACKAGE_NAME grainpeek)
set(CPACK_PACKAGE_VENDOR "The grainpeek developers")
set(CPACK_PACKAGE_CONTACT "The grainpeek developers <developers@gp.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and converter for Nintendo 64 textures in ROM images")
# The long description, wrapped as Debian shows it (lines of at most 80 characters with
# the leading space).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "grainpeek is a desktop tool for people who take Nintendo 64 games apart: ROM"
  "hackers, decompilation and modding teams, texture-pack makers. It holds any"
  "file whole in memory and shows the bytes at an offset as a texture in the"
  "nine N64 codecs (rgba16, rgba32, ci4, ci8, ia4, ia8, ia16, i4, i8), exports"
  "what it shows to PNG and imports an edited PNG back over the bytes, builds"
  "new texture files from PNGs with one shared palette, and finds where the"
  "data of a PNG lies in a ROM."
  ""
  "grainpeek-cli is the same engine on the command line, for scripts and build"
  "systems.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME grainpeek-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()
include(CPack)
