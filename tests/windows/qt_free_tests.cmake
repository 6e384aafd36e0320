# SPDX-License-Identifier: MIT
# The tests of engine, transfer, input, graphics, settings and terminal that need no Qt, for the Windows
# cross build. Each entry is "program:src folders it links"; a program joins the
# Wine run as soon as every folder it names is a target of the cross build.
# They get GoogleTest's own main instead of the tests' Qt main.
set(SKELBO_WINE_QT_FREE_TESTS
  "test_screen:engine"
  "test_copy_text:engine"
  "test_history:engine"
  "test_int_text:engine"
  "test_xterm_screen:engine"
  "test_status:engine"
  "test_bell_threads:engine"
  "test_paste:transfer"
  "test_log:transfer"
  "test_keys:input"
  "test_hotkeys:input"
  "test_mouse:input"
  "test_control_string:input"
  "test_gfx:graphics"
  "test_command_line:settings"
  "test_config:settings"
  "test_options:settings"
  "test_palette:settings"
  "test_window_geometry:settings"
  "test_pump:terminal"
  "test_terminal:terminal"
  "test_session_stepped:terminal")

function(skelbo_add_wine_qt_free_tests)
  foreach(entry ${SKELBO_WINE_QT_FREE_TESTS})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 folders)
    string(REPLACE "," ";" folders "${folders}")
    set(ready TRUE)
    foreach(folder ${folders})
      if(NOT TARGET skelbo_${folder})
        set(ready FALSE)
      endif()
    endforeach()
    if(NOT ready)
      continue()
    endif()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
    foreach(folder ${folders})
      target_link_libraries(${name} PRIVATE skelbo_${folder})
    endforeach()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}" TIMEOUT 120)
  endforeach()
endfunction()
