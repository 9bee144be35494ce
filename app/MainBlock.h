// The main block of the program Quarnwell, split so that tests can drive it: build the main
// window, run the message loop, and the "Application Error" path when the build fails.
#pragma once

#include <functional>

class TApplication;

// Creates the main window through the application object. The program passes
// BuildMainWindow; tests pass one that fails.
using MainWindowBuilder = std::function<void(TApplication& application)>;

// Creates TFormQuarnwell as the application's first window, stored in FormQuarnwell.
void BuildMainWindow(TApplication& application);

// Builds the main window and runs the message loop until it closes; returns the exit code.
// A failure while building shows the "Application Error" box and returns 1 before the loop.
int RunMainBlock(TApplication& application, const MainWindowBuilder& build = BuildMainWindow);
