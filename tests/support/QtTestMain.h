#pragma once
// The shared main() of Qt test binaries (QtTestMain.cpp): InitGoogleTest, offscreen
// platform, one QApplication, a fresh temporary FARMLINK_HOME, no stand-in device
// (location and camera) from the settings file, no sound device (ALSA_CONFIG_PATH names
// an empty configuration), RUN_ALL_TESTS.

#include <functional>

namespace farmlink::test {

// Registers work that must happen before the QApplication exists (application
// attributes, URL schemes). Use from a static object in a test file:
//   static farmlink::test::BeforeApplication reg([] { ... });
struct BeforeApplication {
    explicit BeforeApplication(std::function<void()> fn);
};

// The temporary app home of this test process.
const char* testHomePath();

}  // namespace farmlink::test
