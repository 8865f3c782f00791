#include "platform/win32/long_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_path.h"

namespace zoma {

bool longPathHere(const char* path, std::wstring& out) {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(size, L'\0');
  DWORD got = GetCurrentDirectoryW(size, directory.data());
  if (got == 0 || got >= size) return false;
  directory.resize(got);
  return longPathOf(path, directory, out);
}

std::string toolPathOf(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path.replace(0, 8, L"\\\\");
  else if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  std::replace(path.begin(), path.end(), L'\\', L'/');
  // The tool takes a path for absolute where it starts with "/" (the overlay
  // keys its entries so, the journal compares them with the main
  // directory): a drive path gets one in front, as "/C:/x".
  if (path.size() >= 2 && path[1] == L':') path.insert(path.begin(), L'/');
  return utf8FromWide(path);
}

std::string win32ErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(error);
  return utf8FromWide(wide);
}

}  // namespace zoma
