// The peer process on Windows: CreateProcess with pipes as its standard input and output; its
// standard error is this process's. The peer's output comes through a named pipe whose end here
// is overlapped, so that a read with a time-out waits for the data itself: an anonymous pipe
// has no such read, and looking at it between sleeps would cost a timer tick each time.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "peer_process.h"
#include "windows_command_line.h"

namespace Vel::TestSupport {

namespace {

constexpr DWORD kGraceMs = 1000;
// The exit code killNow gives the peer; wait() tells it as -1, like a signal on POSIX.
constexpr UINT kKilledExitCode = 0xDEAD;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

HANDLE handle(void* raw) { return static_cast<HANDLE>(raw); }

void closeHandle(void*& raw) {
  if (raw != nullptr) {
    CloseHandle(handle(raw));
    raw = nullptr;
  }
}

// This process's environment with the given variables set on top, as the block CreateProcess
// takes: "name=value" strings, each ended by a NUL, and one more NUL at the end.
std::string peerEnvironment(const PeerProcess::Environment& overrides) {
  std::string block;
  char* const strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry != '\0'; entry += std::string_view(entry).size() + 1) {
    const std::string_view text(entry);
    bool overridden = false;
    for (const auto& [name, value] : overrides) {
      overridden = overridden || (text.size() > name.size() && text.starts_with(name) &&
                                  text[name.size()] == '=');
    }
    if (!overridden) {
      block.append(text).push_back('\0');
    }
  }
  FreeEnvironmentStringsA(strings);
  for (const auto& [name, value] : overrides) {
    block.append(name).append("=").append(value).push_back('\0');
  }
  block.push_back('\0');
  return block;
}

}  // namespace

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment) {
  std::string commandLine = quotedArgument(program);
  for (const std::string& argument : arguments) {
    commandLine += " " + quotedArgument(argument);
  }
  std::string environmentBlock = peerEnvironment(environment);

  // Only the peer's ends are inherited; this process's ends would otherwise keep the pipes open
  // in the peer, which would then never see its input end.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE peerInput = nullptr;
  HANDLE toPeer = nullptr;
  if (CreatePipe(&peerInput, &toPeer, &inheritable, 0) == 0) {
    fail("CreatePipe");
  }
  static std::atomic<unsigned> made{0};
  const std::string name = "\\\\.\\pipe\\vel-peer-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(made.fetch_add(1));
  HANDLE fromPeer = CreateNamedPipeA(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024,
      0, nullptr);
  HANDLE peerOutput = fromPeer == INVALID_HANDLE_VALUE
                          ? INVALID_HANDLE_VALUE
                          : CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (peerOutput == INVALID_HANDLE_VALUE || ready == nullptr) {
    const DWORD error = GetLastError();
    for (HANDLE made_handle : {peerInput, toPeer, fromPeer, peerOutput, ready}) {
      if (made_handle != nullptr && made_handle != INVALID_HANDLE_VALUE) CloseHandle(made_handle);
    }
    SetLastError(error);
    fail("making the peer's output pipe");
  }
  input_ = toPeer;
  output_ = fromPeer;
  outputReady_ = ready;
  SetHandleInformation(toPeer, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = peerInput;
  startup.hStdOutput = peerOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      environmentBlock.data(), nullptr, &startup, &started);
  const DWORD createError = GetLastError();
  CloseHandle(peerInput);
  CloseHandle(peerOutput);
  if (created == 0) {
    closeHandle(input_);
    closeHandle(output_);
    SetLastError(createError);
    fail("cannot run " + program);
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
}

PeerProcess::~PeerProcess() {
  closeInput();
  if (process_ != nullptr) {
    if (WaitForSingleObject(handle(process_), kGraceMs) != WAIT_OBJECT_0) {
      TerminateProcess(handle(process_), kKilledExitCode);
      WaitForSingleObject(handle(process_), INFINITE);
    }
    closeHandle(process_);
  }
  closeHandle(output_);
  closeHandle(outputReady_);
}

bool PeerProcess::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (input_ == nullptr) {
      return false;
    }
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 16));
    if (WriteFile(handle(input_), bytes, chunk, &put, nullptr) == 0 || put == 0) {
      return false;
    }
    bytes += put;
    size -= put;
  }
  return true;
}

bool PeerProcess::fill(long long deadlineMs) {
  if (output_ == nullptr) {
    return false;
  }
  char chunk[256];
  OVERLAPPED reading{};
  reading.hEvent = handle(outputReady_);
  DWORD got = 0;
  if (ReadFile(handle(output_), chunk, sizeof chunk, nullptr, &reading) == 0) {
    if (GetLastError() != ERROR_IO_PENDING) {
      return false;  // the peer closed its output
    }
    const long long left = deadlineMs == kNoTimeout ? -1 : std::max(0LL, deadlineMs - nowMs());
    if (WaitForSingleObject(reading.hEvent, left < 0 ? INFINITE : static_cast<DWORD>(left)) !=
        WAIT_OBJECT_0) {
      // The read is taken back; what it got before that is kept all the same.
      CancelIoEx(handle(output_), &reading);
    }
  }
  if (GetOverlappedResult(handle(output_), &reading, &got, TRUE) == 0 || got == 0) {
    return false;  // the time-out passed, or the peer closed its output
  }
  buffered_.append(chunk, got);
  return true;
}

void PeerProcess::closeInput() { closeHandle(input_); }

void PeerProcess::killNow() {
  if (process_ != nullptr && TerminateProcess(handle(process_), kKilledExitCode) != 0) {
    killed_ = true;
  }
}

int PeerProcess::wait() {
  if (process_ != nullptr) {
    DWORD code = 0;
    const bool ended = WaitForSingleObject(handle(process_), INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(handle(process_), &code) != 0;
    closeHandle(process_);
    exitCode_ = !ended || (killed_ && code == kKilledExitCode) ? -1 : static_cast<int>(code);
  }
  return exitCode_;
}

}  // namespace Vel::TestSupport
