// Built into a second engine module for the module's tests: loading it waits, on the
// thread that loads it, until the test lets it go (the host defines the wait).
extern "C" bool farmlinkTestHoldMapping();

namespace {
[[maybe_unused]] const bool g_heldOnLoad = farmlinkTestHoldMapping();
}  // namespace
