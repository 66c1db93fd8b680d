# The compiler and linker flags of a Debian package build, for the builds the .deb is made
# from (scripts/package.sh, and scripts/test.sh's build-test that CI packages): Debian's
# hardening in full (hardening=+all: the stack protector, fortified C library functions,
# format checks, position-independent code, read-only relocations bound at start-up).
# Sourced after scripts/deps.sh (dpkg-buildflags is in dpkg-dev); gives them as cmake
# arguments:
#
#   source scripts/debian-flags.sh
#   cmake -S . -B build "${debian_flags[@]}" ...
debian_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
debian_flags=(
  "-DCMAKE_C_FLAGS=$(debian_flag CFLAGS) $(debian_flag CPPFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(debian_flag CXXFLAGS) $(debian_flag CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(debian_flag LDFLAGS)"
)
unset -f debian_flag
