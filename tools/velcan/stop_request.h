#pragma once

namespace velcan {

// Ctrl-C and SIGTERM ask the long-running commands (dump, gen, stats --interval) to finish
// their work in order: close the log, print the summary, close the nets.
void installStopHandlers();
bool stopRequested();

}  // namespace velcan
