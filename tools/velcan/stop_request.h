#pragma once

namespace velcan {

// Ctrl-C and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and closing the console) ask the
// long-running commands (dump, gen, stats --interval) to finish their work in order: close the
// log, print the summary, close the nets.
void installStopHandlers();
bool stopRequested();

}  // namespace velcan
