# The 32-bit Windows program (i686). This machine's kernel runs no 32-bit code, so it is built
# and linked here but not run; the x86-64 build of the same source carries the tests.
set(VT2_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
