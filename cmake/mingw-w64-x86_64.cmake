# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), run under wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables link the C and C++ runtimes statically, so they need no DLLs beside them.
# The GTK backend and (unless GRAINPEEK_BENCHMARK_SOURCE is given) the benchmark program turn
# themselves off for a Windows build, so this file alone configures and builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries and packages come from the mingw sysroot only; headers also from the host's
# /usr/include for the header-only stb collection (found by its own folder name).
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and GoogleTest's listing of their tests) run through wine (wine-run.sh).
find_program(GRAINPEEK_WINE NAMES wine wine64)
if(GRAINPEEK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()

# stb is header-only and lives outside the sysroot.
set(STB_INCLUDE_DIR /usr/include/stb CACHE PATH "stb headers")
