#ifndef ZOMA_PLATFORM_WIN32_LONG_PATH_H_
#define ZOMA_PLATFORM_WIN32_LONG_PATH_H_

// Paths between the tool and the Win32 calls, against the process's working
// directory (the pure text rules are in wide_path.h).

#include <string>

namespace zoma {

// The "\\?\" form of path made absolute against the working directory;
// false where Windows refuses one of its names, or the text is no UTF-8.
bool longPathHere(const char* path, std::wstring& out);
// A path the system gave ("\\?\C:\x", "\\?\UNC\srv\share\x", "C:\x") in the
// form the tool writes absolute paths: UTF-8 with "/", starting with "/"
// ("/C:/x", "//srv/share/x"); longPathHere takes them back.
std::string toolPathOf(std::wstring path);
// The system's text for a Win32 error code, in UTF-8, without its line end.
std::string win32ErrorText(unsigned long error);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_WIN32_LONG_PATH_H_
