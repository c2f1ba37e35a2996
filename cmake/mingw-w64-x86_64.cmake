# The 64-bit Windows program (x86-64); its tests run under wine64.
set(VT2_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
