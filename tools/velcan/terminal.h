#pragma once

namespace velcan {

// Whether standard output is a terminal: progress lines are for people, not for pipes and files.
bool stdoutIsTerminal();

}  // namespace velcan
