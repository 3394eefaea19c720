// Linked into every test binary: what a test binary needs from its
// environment is set here, so it also runs when started by hand outside
// CTest. A value the caller set stays as it is.
#include <cstdlib>

namespace {

// The toolkit opens no window in a test; it draws off screen. Set before
// main, so it is in place before any test creates the application.
const bool OFFSCREEN_SET = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

} // namespace
