# Cross build for 32-bit Windows, the production target, with the i686
# mingw-w64 compilers in their POSIX-threads flavour (std::thread and
# std::mutex need it).
#
# Everything is linked against the static libgcc, libstdc++ and winpthread,
# so the built DLLs and EXEs need nothing but the system's own DLLs: a user
# copies the driver next to the legacy library and it loads.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VLDB_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VLDB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLDB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VLDB_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${VLDB_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${VLDB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The programs built here run under Wine: CMAKE_CROSSCOMPILING_EMULATOR is
# set by cmake/VldbWine.cmake once the build tree (and so the Wine prefix
# inside it) is known.

# Floating point in SSE2 registers, not on the x87 unit: doubles then round
# exactly as in the native build, so conversions give the same answers on
# both platforms.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
