// Ctrl-C, Ctrl-Break, and a console window closed or its session ended. The
// system calls the handler on a thread of its own while the tool goes on, so
// the handler writes the text and ends the process at once, as the request
// would have without it: nothing the tool does on its way out runs.

#include "platform/interrupt_handler.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/win32/long_path.h"

namespace zoma {
namespace {

// The exit status of a process that Ctrl-C ended (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedStatus = 0xC000013A;

std::atomic<const char*> notice{nullptr};
// Converted when armed: the handler runs on a thread of its own, and must
// not convert or allocate.
std::wstring emptyDirectoryPath;
std::atomic<const wchar_t*> emptyDirectory{nullptr};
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
  // An update directory made for the run alone goes, when it is still empty.
  const wchar_t* made = emptyDirectory.load();
  if (made != nullptr) RemoveDirectoryW(made);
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

void removeOnInterrupt(const char* directory) {
  emptyDirectory.store(nullptr);
  if (directory != nullptr && longPathHere(directory, emptyDirectoryPath)) emptyDirectory.store(emptyDirectoryPath.c_str());
  if (directory == nullptr || armed.exchange(true)) return;
  notice.store(nullptr);
  SetConsoleCtrlHandler(sayInterrupted, TRUE);
}

}  // namespace zoma
