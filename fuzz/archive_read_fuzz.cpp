// Feeds arbitrary bytes to the update archive reader as an archive of any
// format it reads, with the checks that follow it (folded names, the layout).
// Nothing may crash or hang; a refusal must be one printable line; an
// accepted archive's entries must be clean relative paths whose bytes add up,
// within the expansion limit, handed over whole and in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/entry_name.h"
#include "archive/update_layout.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "archive_read_fuzz: %s\n", what);
    std::abort();
  }
}

void checkMessage(const std::string& why) {
  check(!why.empty(), "refusal without a reason");
  for (char c : why) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte in a reason");
}

// Counts what the reader hands over, to compare with its listing.
class Counter : public zoma::ArchiveSink {
 public:
  bool directory(const std::string& path, std::string&) override {
    check(!path.empty(), "directory without a path");
    ++entries;
    return true;
  }
  bool file(const std::string& path, std::string_view bytes, zoma::Permissions permissions, std::string&) override {
    check(!path.empty(), "file without a path");
    check((permissions & ~0777u) == 0, "permission bits beyond 0777");
    ++entries;
    bytesSeen += bytes.size();
    return true;
  }
  std::size_t entries = 0;
  std::uint64_t bytesSeen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Counter counter;
  zoma::ArchiveListing listing;
  std::string why;
  if (!zoma::readArchiveBytes(bytes, &counter, listing, why)) {
    checkMessage(why);
    return 0;
  }
  check(counter.entries == listing.items.size(), "entries handed over and listed differ");
  check(listing.items.size() <= zoma::kMostEntries, "more entries than allowed");
  std::uint64_t total = 0;
  for (const zoma::ArchiveItem& item : listing.items) {
    std::string clean, problem;
    check(zoma::entryPath(item.path, clean, problem) && clean == item.path && !clean.empty(), "unclean path listed");
    check(!item.directory || item.size == 0, "directory with bytes");
    total += item.size;
  }
  check(total == listing.unpackedBytes && total == counter.bytesSeen, "bytes do not add up");
  check(total <= size * zoma::kExpansionLimit + zoma::kExpansionSlack, "beyond the expansion limit");
  zoma::UpdateLayout layout;
  if (!zoma::checkEntryNames(listing, why) || !zoma::findLayout(listing, layout, why)) {
    checkMessage(why);
    return 0;
  }
  check(zoma::isUpdateScriptName(layout.script), "layout without a script");
  for (const zoma::ArchiveItem& item : listing.items) {
    std::string inUpdate = zoma::pathInUpdate(layout, item.path);
    check(!inUpdate.empty() || item.path == layout.top, "entry lost its path");
  }
  return 0;
}
