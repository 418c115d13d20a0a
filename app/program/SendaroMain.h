#pragma once

// Runs the program: the application object, its delegate with the main window, then the event
// loop. Returns the event loop's exit code.
int runSendaro(int& argc, char** argv);
