/*
 * Owns the read-only descriptor of an archive, and switches the calling thread to UTF-8 character
 * handling while a Utf8Names exists.
 */
#include "platform/archive_file.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zoma {

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveFile::open(const char* path, std::string& why) {
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    why = std::string("it cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  // On this failure fd_ stays set, and the destructor closes it.
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "it is not a regular file";
    return false;
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
}

struct Utf8Names::Locales {
  locale_t utf8;
  locale_t previous;
};

Utf8Names::Utf8Names() {
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale returns the thread's former locale, kept for the destructor; without C.UTF-8,
  // locales_ stays empty and the thread's locale is unchanged.
  if (utf8 != static_cast<locale_t>(0)) locales_.reset(new Locales{utf8, ::uselocale(utf8)});
}

Utf8Names::~Utf8Names() {
  // The former locale goes back first, since one in use must not be freed.
  if (!locales_) return;
  ::uselocale(locales_->previous);
  ::freelocale(locales_->utf8);
}

}  // namespace zoma
