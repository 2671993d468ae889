// CQuorApp: the process's run on every system. Reads the command line, makes the process's
// device objects, opens the window through the system's own parts, runs it modally and tears
// everything down in the right order.
#pragma once

#include "app/startup_system.h"

class CQuorApp {
  public:
    // The process exit code: 0 after a normal run or a mode without a window, 1 when no window
    // could be opened or the recording to replay cannot be read, 2 for a bad command line.
    int InitInstance(int argc, char** argv, startup_system& system);

  private:
    int run_window(const run_options& options, startup_system& system);
};
