# The update commands and their HTTP client without a window: scripted servers
# and a real nginx on loopback ports of their own, over http and https.
add_executable(update_tests HttpClientTest.cpp UpdateCommandsTest.cpp LocalWebSite.cpp
  ${PROJECT_SOURCE_DIR}/tests/net/LoopbackPeer.cpp)
target_link_libraries(update_tests PRIVATE console orvane_test_support GTest::gtest_main Threads::Threads OpenSSL::SSL)
orvane_target_settings(update_tests)
gtest_discover_tests(update_tests TEST_PREFIX "console.update." PROPERTIES LABELS console TIMEOUT 120)

# The Update page of the main window, and the whole update in a console process.
foreach(name tst_updatewindow tst_updateprocess)
  add_executable(${name} ${name}.cpp LocalWebSite.cpp ${PROJECT_SOURCE_DIR}/tests/net/LoopbackPeer.cpp)
  target_link_libraries(${name} PRIVATE console_test_support orvane_test_support OpenSSL::SSL)
  orvane_target_settings(${name})
  add_test(NAME console.${name} COMMAND ${name})
  set_tests_properties(console.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 LABELS console)
endforeach()
