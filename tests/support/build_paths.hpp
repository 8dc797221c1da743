// Paths of this checkout and of its build tree that tests need at run time. They come from one generated
// source (build_paths.cpp in the build tree) rather than from every test's command line, so that the compiled
// tests do not depend on where the checkout lies and a second checkout is served from the compiler cache.
// The test targets' macros (MORVIKA_TEST_DATA_DIR, MORVIKA_BRIDGE_BIN, …) call these.
#pragma once

namespace morvika::testing::build_paths {

const char* test_data_dir();       // tests/data
const char* fixture_bundle();      // tests/fixtures/ui-bundle
const char* embedded_bundle();     // the interface bundle the tests serve as the program's own
const char* bridge_program();      // the test bridge
const char* backup_crash_child();  // the interrupted-backup test's child process
const char* secret_standin();      // the stand-in for the desktop's key store (helpers/secret_service_standin.cpp)
const char* keyring_session_tests();  // the key store's checks against the real gnome-keyring

}  // namespace morvika::testing::build_paths
