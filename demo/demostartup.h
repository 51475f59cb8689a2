#ifndef DEMOSTARTUP_H
#define DEMOSTARTUP_H

#include <functional>

// Runs the demo: the program as runKelmo runs it, with two simulated ESCs attached, a firmware image offered on
// the update page and a settings file of its own. `beforeMainWindow` runs after the demo's own set-up, before the
// main window is built.
int runDemo(int& argc, char** argv, const std::function<void()>& beforeMainWindow = {});

#endif // DEMOSTARTUP_H
