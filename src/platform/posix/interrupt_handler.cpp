#include "platform/interrupt_handler.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace zoma {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: set before the handler is installed.
const char* volatile notice = nullptr;

void sayInterrupted(int number) {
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

}  // namespace

void armInterruptHandler(const char* text) {
  notice = text;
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

void disarmInterruptHandler() {
  for (int number : kSignals) {
    struct sigaction before;
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == sayInterrupted)
      ::signal(number, SIG_DFL);
  }
}

}  // namespace zoma
