#ifndef ZOMA_FS_FILE_OPS_H_
#define ZOMA_FS_FILE_OPS_H_

#include <cstddef>
#include <cstdio>

namespace zoma {

// The run's one transfer buffer for file copies, allocated by the driver before
// anything else and released just before the process exits.
constexpr std::size_t kCopyBufferSize = 16384;
extern char* copyBuffer;

// Creates the one directory that path (relative to the collection's main
// directory, any letter case, '/' or '\\') names; its parent must exist. True
// when the directory exists afterwards (an existing one is accepted silently).
// Every failure is recorded in errorFile under lineNumber.
bool makeDirectory(std::FILE* errorFile, int& errorCount, int lineNumber, const char* path);

// Copies the regular file source to destination through copyBuffer, never
// replacing an existing file. The copy is written under a temporary name beside
// destination and takes its name only when complete, so destination appears whole
// or not at all. True on success; every failure is recorded.
bool copyFile(std::FILE* errorFile, int& errorCount, int lineNumber, const char* source,
              const char* destination);

// REPLACE's copy: as copyFile, but an existing regular file named destination is
// replaced by the complete copy in one step (never removed before), so the old
// file stays until the new one is whole. Records as copyFile does.
bool replaceFile(std::FILE* errorFile, int& errorCount, int lineNumber, const char* source,
                 const char* destination);

}  // namespace zoma

#endif  // ZOMA_FS_FILE_OPS_H_
