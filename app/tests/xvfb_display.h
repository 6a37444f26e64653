// A private virtual X display for one test program: Xvfb with a 24-bit TrueColor screen,
// listening on its Unix socket only, with a random access cookie in a temporary directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "temporary_directory.h"

namespace sentrim::testing {

class XvfbDisplay {
  public:
    XvfbDisplay() = default;
    // Stops the server.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The Xvfb program on PATH; empty when it is not installed.
    static std::string program();

    // Starts the server on the first free display number and waits (bounded) until it accepts
    // clients; then sets DISPLAY and XAUTHORITY for this process. False, with `problem` set,
    // when it did not come up.
    bool start(std::string& problem);

    // ":N" once started.
    const std::string& display() const { return display_; }

  private:
    void stop();

    TemporaryDirectory directory_{"sentrim-xvfb"};
    pid_t pid_ = -1;
    std::string display_;
};

// For a test program's main, after InitGoogleTest: starts `display` unless the tests are only
// being listed or Xvfb is not installed (then the tests skip). kFailed, with the reason printed,
// when it should have started and did not.
enum class XvfbForTests { kStarted, kNotStarted, kFailed };
XvfbForTests startXvfbForTests(XvfbDisplay& display);

}  // namespace sentrim::testing
