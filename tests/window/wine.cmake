# The whole road through the Windows program under Wine on a virtual display: credits, folder
# selection in the common dialog by typing the path of vt2.exe, installation (the game folder,
# backup tree and record checked), start, uninstallation with "&Ja" (the game folder checked
# against its state before), exit; a screenshot of each screen in window-road/screens/ of the
# build folder. The road has a Wine prefix and server of its own, copied from the template that
# wine.prefix makes (so it runs after that test).
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME windows.road
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24 -br"
                 ${CMAKE_COMMAND} -E env VT2_DEMO_SCRIPTED=1
                 VT2_DEMO_DIR=${CMAKE_BINARY_DIR}/window-road
                 bash ${PROJECT_SOURCE_DIR}/tools/demo-windows.sh ${CMAKE_BINARY_DIR})
set_tests_properties(windows.road PROPERTIES LABELS "windows;window" TIMEOUT 300
                     FIXTURES_REQUIRED wine)

# The console mode typed at a command prompt: the console twin found first, waited for, its text
# and exit code where it was typed, the console's code page left as it was (wine/console_twin.sh,
# with a probe that prints the console's output code page).
add_executable(console_code_page wine/ConsoleCodePage.cpp)
add_dependencies(console_code_page vt2_qor vt2_qor_console)
add_test(NAME windows.console
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/console_twin.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:console_code_page>)
set_tests_properties(windows.console PROPERTIES LABELS windows TIMEOUT 120 FIXTURES_REQUIRED wine
                     ENVIRONMENT "${VT2_WINE_ENVIRONMENT}")

# The real window in-process, from the keyboard alone: focus on every screen, Tab out of the log
# to OK, 1,200-file runs whose logs end with their closing lines, the layout at 96 and 192 DPI;
# screenshots of each screen, and one window for two starts of the program
# (wine/window_screens.sh, with a Wine prefix and a virtual display of its own).
add_executable(window_win32_tests wine/FormWindow_test.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/app/install_Kit.cpp)
target_compile_options(window_win32_tests PRIVATE ${VT2_WARNINGS})
target_link_libraries(window_win32_tests PRIVATE vt2_app vt2_ui_win32 vt2_engine_test_support
                                                 ZLIB::ZLIB GTest::gtest GTest::gtest_main)
add_test(NAME windows.window
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24 -br"
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/window_screens.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:window_win32_tests>)
set_tests_properties(windows.window PROPERTIES LABELS "windows;window" TIMEOUT 300
                     FIXTURES_REQUIRED wine)
