# The state folder of this build tree's test servers (tests/servers/start.sh):
# one per build tree, so that test runs of two build trees have servers of
# their own. Under /tmp, as the servers' unix sockets need a short path.
string(MD5 _orvane_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_orvane_build_hash}" 0 12 _orvane_build_hash)
set(ORVANE_TEST_SERVERS_BUILD_DIR "/tmp/orvane-test-servers-${_orvane_build_hash}")
