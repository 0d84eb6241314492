#pragma once

#include <string>

// The driver's only output: one line on standard error, "velcan-socketcan: " and the text,
// telling a user why a call failed where a status alone cannot (which interface is missing,
// what to run). Each text is written once per process, so a program that retries does not
// flood its terminal.
namespace Vel::SocketCan {

void notice(const std::string& text);

}  // namespace Vel::SocketCan
