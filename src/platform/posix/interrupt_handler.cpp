#include "platform/interrupt_handler.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace zoma {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: set before the handler is installed.
const char* volatile notice = nullptr;
const char* volatile emptyDirectory = nullptr;

void sayInterrupted(int number) {
  // rmdir removes only an empty directory: whatever went into it stays.
  const char* directory = emptyDirectory;
  if (directory != nullptr) ::rmdir(directory);
  const char* text = notice;
  if (text != nullptr) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
      ssize_t written = ::write(2, text, length);
      if (written <= 0) break;
      text += written;
      length -= static_cast<std::size_t>(written);
    }
  }
  // The handler was installed with SA_RESETHAND: the signal, blocked while
  // the handler runs, takes its default action as soon as it returns.
  ::raise(number);
}

bool handlerArmed() {
  struct sigaction before;
  for (int number : kSignals)
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == sayInterrupted) return true;
  return false;
}

void installHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = sayInterrupted;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) sigaddset(&action.sa_mask, number);
  for (int number : kSignals) {
    struct sigaction before;
    // A signal the process was started to ignore (nohup) stays ignored.
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace

void armInterruptHandler(const char* text) {
  notice = text;
  installHandler();
}

void disarmInterruptHandler() {
  for (int number : kSignals) {
    struct sigaction before;
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == sayInterrupted)
      ::signal(number, SIG_DFL);
  }
}

void removeOnInterrupt(const char* directory) {
  emptyDirectory = directory;
  if (directory == nullptr || handlerArmed()) return;
  notice = nullptr;
  installHandler();
}

}  // namespace zoma
