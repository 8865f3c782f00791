#ifndef ZOMA_PLATFORM_WORKING_DIRECTORY_H_
#define ZOMA_PLATFORM_WORKING_DIRECTORY_H_

#include <string>

namespace zoma {

// The process's working directory and the absolute form of a path: the only
// code that asks the system for either, or changes the working directory.

// The working directory, absolute; empty when it cannot be named (removed,
// or its path too long for memory).
std::string workingDirectory();

// Makes path the working directory; false when the system refuses.
bool enterDirectory(const std::string& path);

// Puts into resolved the absolute form of path with every symbolic link,
// "." and ".." taken out; false, with the system's text of why in why, when
// path cannot be followed to its end.
bool resolvePath(const std::string& path, std::string& resolved, std::string& why);

// path as the system's own programs write it, for messages: an absolute path
// of the tool's form ("/C:/x" on Windows) in the system's form ("C:\x");
// every other path as it is.
std::string systemPathText(const std::string& path);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_WORKING_DIRECTORY_H_
