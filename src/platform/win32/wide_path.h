#ifndef ZOMA_PLATFORM_WIN32_WIDE_PATH_H_
#define ZOMA_PLATFORM_WIN32_WIDE_PATH_H_

// Paths between the tool and the Win32 calls: UTF-8 with "/" (or "\")
// between names inside the tool, UTF-16 with "\" and the "\\?\" prefix at the
// calls, which lifts the limit of 260 characters (MAX_PATH) on every Windows
// version and file system. Pure text work, so that the tests check it on any
// system.

#include <string>
#include <string_view>

namespace zoma {

// The UTF-16 form of UTF-8 text; false (wide untouched) where text is not
// valid UTF-8.
bool wideFromUtf8(std::string_view text, std::wstring& wide);
// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view wide);

// True when Windows refuses name as a file or directory name: a device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9) with or without an
// extension and in any case, a name ending in a dot or a space, or one that
// holds < > : " | ? * or a control character. The "\\?\" form would create
// some of them, as files that Explorer and most programs then cannot open or
// delete, so the disk refuses them itself.
bool windowsRefusesName(std::string_view name);

// The "\\?\" form of path, made absolute against directory (itself absolute,
// in the wide form GetCurrentDirectoryW gives), with "." and ".." resolved by
// their text as Windows resolves them. Paths may be relative ("update/x.sid"),
// drive-absolute ("D:\Tunebank", "D:/Tunebank", and "/D:/Tunebank" as code
// written for POSIX makes it absolute), rooted ("\Tunebank": on
// directory's drive) or UNC ("\\server\share\x"). False where a name of path
// is refused by windowsRefusesName or the text is not UTF-8; a drive-relative
// path ("D:x") is refused too, as it depends on a per-drive directory.
bool longPathOf(std::string_view path, std::wstring_view directory, std::wstring& out);

// An absolute path of the tool's form as a Windows user writes it: "/C:/x/y"
// is "C:\x\y", "/C:" is "C:\", "//srv/share/x" is "\\srv\share\x". Any
// other text (a relative path, one already in Windows form) is kept as it is.
std::string windowsPathText(std::string_view path);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_WIN32_WIDE_PATH_H_
