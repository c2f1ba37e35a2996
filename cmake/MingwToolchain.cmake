# Cross build for Windows with Debian's mingw-w64 (GCC, posix thread model, msvcrt runtime).
# Included by the two toolchain files, which set VT2_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VT2_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VT2_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VT2_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VT2_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained file: without these the programs need libwinpthread-1.dll, libgcc_s and
# libstdc++-6.dll beside them and do not start.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Debian's wine64 is not on PATH; test programs run through it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
