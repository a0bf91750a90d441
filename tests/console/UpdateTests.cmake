# The update commands and their HTTP client without a window: scripted servers
# and a real nginx on loopback ports of their own, over http and https.
add_executable(update_tests HttpClientTest.cpp UpdateCommandsTest.cpp LocalWebSite.cpp
  ${PROJECT_SOURCE_DIR}/tests/net/LoopbackPeer.cpp)
target_link_libraries(update_tests PRIVATE console orvane_test_support GTest::gtest_main Threads::Threads)
orvane_target_settings(update_tests)
gtest_discover_tests(update_tests TEST_PREFIX "console.update." PROPERTIES LABELS console TIMEOUT 120)
