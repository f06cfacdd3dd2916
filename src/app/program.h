// The program as the entry point runs it: the application object with the program's settings and
// callbacks, the archive framework's host over it, and the main menu's screens. The entry point (and the
// end-to-end tests, with the real Qt toolkit) call runProgram.
#pragma once

#include <string>

#include "ui/frame.h"

namespace fondaco::app {

// Runs Fondaco in the current folder until its frame closes; returns the exit code.
int runProgram(ui::Toolkit& toolkit, const std::string& user, const std::string& password);

}  // namespace fondaco::app
