# Shared build settings: warnings, sanitizers, and the one-library-per-folder rule.

set(VT2_WARNINGS -Wall -Wextra -Wpedantic)
if(VT2_WERROR)
  list(APPEND VT2_WARNINGS -Werror)
endif()
# GCC 12's optimizer reports the inlined std::string and std::vector code of its own library as
# reading or writing out of bounds or overlapping (GCC bugs 105329, 105651, 106199, 107138); the
# reports say nothing about our code (the sanitizer build checks the real accesses), so these
# checks stay off for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  list(APPEND VT2_WARNINGS -Wno-array-bounds -Wno-restrict -Wno-stringop-overread
       -Wno-stringop-overflow)
endif()

if(VT2_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VT2_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VT2_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# A library made of every .cpp file in the calling folder; headers are included from the
# project root ("unzip/Unzip.h", "platform/os/Os.h").
function(vt2_add_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VT2_WARNINGS})
endfunction()

# A library of the platform layer, which has a POSIX half and a Win32 half: on POSIX every .cpp
# file of the calling folder; on Windows the files named after SHARED (used by both halves) and
# every .cpp file of its win32/ folder.
function(vt2_add_platform_library name)
  cmake_parse_arguments(ARG "" "" "SHARED" ${ARGN})
  if(NOT WIN32)
    vt2_add_library(${name})
    return()
  endif()
  file(GLOB _native CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
  list(TRANSFORM ARG_SHARED PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${name} STATIC ${ARG_SHARED} ${_native})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VT2_WARNINGS})
  target_compile_definitions(${name} PUBLIC UNICODE _UNICODE)
endfunction()

# A GoogleTest executable made of every .cpp file in the calling folder, one CTest test per case.
# POSIX_ONLY names files that test what only the POSIX build has; the Windows build leaves them
# out.
function(vt2_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;POSIX_ONLY" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    foreach(_file ${ARG_POSIX_ONLY})
      list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
    endforeach()
  endif()
  add_executable(${name} ${_sources})
  target_compile_options(${name} PRIVATE ${VT2_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vt2_test_support GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  vt2_add_tests(${name} LABELS ${ARG_LABELS})
endfunction()

# Registers the cases of a GoogleTest executable with CTest: natively one CTest test per case; in
# the Windows build one test per program, run under Wine with the prefix and server that the
# wine.prefix test sets up (one Wine start per program instead of one per case).
function(vt2_add_tests name)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  if(NOT WIN32)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS "${ARG_LABELS}"
                         ENVIRONMENT "VT2_FIXTURES=${VT2_FIXTURES}")
    return()
  endif()
  list(JOIN VT2_WINDOWS_SKIPPED_CASES ":" _skipped)
  add_test(NAME windows.${name} COMMAND ${name} --gtest_brief=1 --gtest_filter=-${_skipped})
  set_tests_properties(windows.${name} PROPERTIES
                       LABELS "windows;${ARG_LABELS}" TIMEOUT 600 FIXTURES_REQUIRED wine
                       ENVIRONMENT "VT2_FIXTURES=${VT2_FIXTURES};${VT2_WINE_ENVIRONMENT}")
endfunction()

# A Linux program that a player or an add-on author starts on a desktop of any distribution: the
# C++ runtime and libgcc linked in, only the shared libraries that the program calls named (the
# others it links are in the program), and no glibc symbol newer than 2.35 (Ubuntu 22.04). The sanitizer and fuzz builds keep their runtimes
# shared, as their instrumentation needs; tests/bare checks what a program asks of the system.
function(vt2_self_contained_program target)
  if(WIN32 OR VT2_SANITIZE OR VT2_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
                      LINKER:--wrap=arc4random)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/os/glibc/Arc4random.cpp)
endfunction()
