// console_event <program> [arguments...]
// Runs the program on a console of its own and, once a line comes on this helper's standard
// input, sends that console Ctrl-C, as a user at the keyboard would; exits with the
// program's exit code (125 when the helper itself fails). The program's standard output and error
// are this helper's; its standard input is NUL, so that the line is the helper's alone.
// A console of its own, because a program run from a pipe (ctest, the test scripts) has none, and
// console events go to the processes of one console only.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "windows_command_line.h"

namespace {

constexpr int kHelperFailed = 125;

int fail(const char* what) {
  std::fprintf(stderr, "console_event: %s failed (error %lu)\n", what, GetLastError());
  return kHelperFailed;
}

// The console's events would end this helper too; it only passes them on.
BOOL WINAPI ignoreEvent(DWORD /*event*/) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: console_event <program> [arguments...]\n", stderr);
    return kHelperFailed;
  }
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    commandLine += (i > 1 ? " " : "") + Vel::TestSupport::quotedArgument(argv[i]);
  }

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    return fail("opening NUL");
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                     nullptr, nullptr, &startup, &process) == 0) {
    return fail("CreateProcess");
  }
  CloseHandle(process.hThread);
  CloseHandle(nul);

  std::string line;
  std::getline(std::cin, line);
  // Ctrl-C goes to the console's whole group, 0, this helper included. wine gives a program run
  // from a pipe a console without a screen, which must go before another can be joined.
  FreeConsole();
  if (AttachConsole(process.dwProcessId) == 0 || SetConsoleCtrlHandler(ignoreEvent, TRUE) == 0 ||
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
    const int failed = fail("sending the console event");
    TerminateProcess(process.hProcess, kHelperFailed);
    return failed;
  }
  DWORD code = kHelperFailed;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      GetExitCodeProcess(process.hProcess, &code) == 0) {
    return fail("waiting for the program");
  }
  return static_cast<int>(code);
}
