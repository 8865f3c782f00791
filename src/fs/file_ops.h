#ifndef ZOMA_FS_FILE_OPS_H_
#define ZOMA_FS_FILE_OPS_H_

#include <cstddef>

namespace zoma {

class Disk;
class PathText;

// The run's one transfer buffer for file copies is this size.
constexpr std::size_t kCopyBufferSize = 16384;

// What went wrong in a directory or file operation; the caller turns it into
// the text of its record.
enum class FileProblem {
  kNone,
  kOnTopOfFile,           // MKDIR: the path resolves to something that is no directory
  kInvalidPath,           // MKDIR: the path has no component
  kParentMissing,         // MKDIR: the parent does not resolve
  kCannotCreateDirectory,
  kSourceUnopenable,
  kDestinationExists,
  kDestinationUnopenable,
  kCopyFailed,            // the copy could not be read or written completely
};

// True when path can be opened as a directory.
bool isDirectory(Disk& disk, const char* path);
// True when path exists and is a regular file, following symbolic links.
bool isRegularFile(Disk& disk, const char* path);

// Creates the one directory that path (relative to the collection's main
// directory, any letter case, '/' or '\\') names; its parent must exist. kNone
// when the directory exists afterwards (an existing one is accepted silently;
// created, when given, tells whether this call made it); otherwise concerned
// holds the path the failure is about, or nothing when that is path itself and
// too long for a PathText.
FileProblem makeDirectory(Disk& disk, const char* path, PathText& concerned, bool* created = nullptr);

// Copies the regular file source to destination through buffer (kCopyBufferSize
// bytes). The copy takes its name only when complete (see publishFile), so
// destination appears whole or not at all. Without replace an existing entry
// is never replaced; with replace an existing regular file named destination
// gives way to the complete copy in one step. concerned names the path of a
// failure.
FileProblem copyFile(Disk& disk, char* buffer, const char* source, const char* destination,
                     bool replace, PathText& concerned);

}  // namespace zoma

#endif  // ZOMA_FS_FILE_OPS_H_
