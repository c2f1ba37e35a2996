# Running the Windows build's tests under wine64: one Wine prefix under the build folder, copied
# afresh from a template prefix at the start of each run (making a prefix takes seconds and
# hundreds of megabytes, copying it a fraction of that), and one Wine server kept running for
# all test programs (a program then starts in a fraction of a second). The test wine.prefix
# sets both up, wine.stop ends the server; every Windows test needs the first.
set(VT2_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(VT2_WINE_ENVIRONMENT
    "WINEPREFIX=${VT2_WINE_DIR}/prefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
    "DISPLAY=")
add_test(NAME wine.prefix
         COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-prefix.sh start ${VT2_WINE_DIR}/prefix)
add_test(NAME wine.stop
         COMMAND bash ${PROJECT_SOURCE_DIR}/tools/wine-prefix.sh stop ${VT2_WINE_DIR}/prefix)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 300)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
