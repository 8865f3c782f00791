// Ctrl-C, Ctrl-Break, and a console window closed or its session ended. The
// system calls the handler on a thread of its own while the tool goes on, so
// the handler writes the text and ends the process at once, as the request
// would have without it: nothing the tool does on its way out runs.

#include "platform/interrupt_handler.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace zoma {
namespace {

// The exit status of a process that Ctrl-C ended (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedStatus = 0xC000013A;

std::atomic<const char*> notice{nullptr};
std::atomic<bool> armed{false};

BOOL WINAPI sayInterrupted(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  const char* text = notice.load();
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (text != nullptr && error != nullptr && error != INVALID_HANDLE_VALUE) {
    DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    while (length > 0 && WriteFile(error, text, length, &written, nullptr) && written > 0) {
      text += written;
      length -= written;
    }
  }
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void armInterruptHandler(const char* text) {
  notice.store(text);
  // A process started with Ctrl-C switched off (a new process group) keeps
  // it off: SetConsoleCtrlHandler leaves that setting alone.
  if (!armed.exchange(true)) SetConsoleCtrlHandler(sayInterrupted, TRUE);
}

void disarmInterruptHandler() {
  if (armed.exchange(false)) SetConsoleCtrlHandler(sayInterrupted, FALSE);
}

}  // namespace zoma
