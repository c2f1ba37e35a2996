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

