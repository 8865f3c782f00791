/*
 * Unpacks an archive through libarchive, from a file or from memory, listing its entries and
 * handing them to an optional sink. Both entry points reset the listing, record the archive's own
 * size, which the expansion limit is computed from, and pass an opened reader to readOpened. That
 * drives one Reading until the end or the first refusal, whose reason goes to why. A refusal can
 * come after the sink has taken earlier entries, so what it received counts only once the call
 * returns true. Without a sink the data is still unpacked and counted, but not kept.
 */
#include "archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <memory>

#include "archive/entry_name.h"
#include "platform/archive_file.h"

namespace zoma {
namespace {

constexpr std::size_t kBlockSize = 65536;

// The formats and filters named in the header. Not the others libarchive has:
// mtree reads the files its lines name from this machine, and the external
// programs some filters fall back to are not run on what a download brought.
archive* newReader() {
  archive* reader = archive_read_new();
  // The seekable ZIP reader works from the directory at the end of the archive, so the input must
  // allow seeking.
  archive_read_support_format_zip_seekable(reader);
  archive_read_support_format_7zip(reader);
  archive_read_support_format_lha(reader);
  archive_read_support_format_rar(reader);
  archive_read_support_format_rar5(reader);
  archive_read_support_format_tar(reader);
  archive_read_support_format_cpio(reader);
  archive_read_support_filter_gzip(reader);
  archive_read_support_filter_bzip2(reader);
  archive_read_support_filter_xz(reader);
  archive_read_support_filter_lzma(reader);
  archive_read_support_filter_lzip(reader);
  archive_read_support_filter_zstd(reader);
  archive_read_support_filter_compress(reader);
  return reader;
}

class Reading {
 public:
  Reading(archive* reader, ArchiveSink* sink, ArchiveListing& listing, std::string& why)
      : reader_(reader), sink_(sink), listing_(listing), why_(why) {}

  bool readAll() {
    for (;;) {
      archive_entry* entry = nullptr;
      int result = archive_read_next_header(reader_, &entry);
      if (result == ARCHIVE_EOF) return true;
      // Anything but ARCHIVE_OK ends the reading, libarchive's warnings included. The message
      // names the last listed entry, if there is one, to show how far it got.
      if (result != ARCHIVE_OK) return fail(listing_.items.empty() ? "it is damaged or cut short"
                                                                   : "it is damaged or cut short after " +
                                                                         entryNamed(listing_.items.back().path));
      if (listing_.items.size() >= kMostEntries)
        return fail("it holds more than " + std::to_string(kMostEntries) + " entries");
      if (!readEntry(entry)) return false;
      // Filter -1 is the raw input end of the filter chain, so this counts archive bytes consumed,
      // on the same scale as archiveBytes, and not unpacked bytes.
      if (sink_ != nullptr) sink_->progress(static_cast<std::uint64_t>(archive_filter_bytes(reader_, -1)),
                                            listing_.archiveBytes);
    }
  }

 private:
  bool fail(const std::string& text) {
    why_ = text;
    return false;
  }

  std::uint64_t limit() const { return listing_.archiveBytes * kExpansionLimit + kExpansionSlack; }

  bool tooLarge() {
    return fail("it unpacks to more than " + std::to_string(kExpansionLimit) +
                " times its own size, which no update does");
  }

  // Checks name, encryption, links and type before reading data, and lists the item last, so the
  // listing holds only entries the sink has accepted.
  bool readEntry(archive_entry* entry) {
    const char* stored = archive_entry_pathname(entry);
    if (stored == nullptr) stored = archive_entry_pathname_utf8(entry);
    if (stored == nullptr) return fail("the name of an entry cannot be read");
    ArchiveItem item;
    if (!entryPath(stored, item.path, why_)) return false;
    if (archive_entry_is_encrypted(entry)) return fail(entryNamed(stored) + " is encrypted");
    // A tar hard link can report the type of a regular file, so the type checks below would not
    // catch it.
    if (archive_entry_hardlink(entry) != nullptr) return fail(entryNamed(stored) + " is a hard link");
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) return fail(entryNamed(stored) + " is a symbolic link");
    if (type != AE_IFREG && type != AE_IFDIR)
      return fail(entryNamed(stored) + " is neither a regular file nor a directory");
    item.directory = type == AE_IFDIR;
    if (item.path.empty()) {
      // "./" of a tar: the top itself.
      if (item.directory) return true;
      return fail(entryNamed(stored) + " has no name of its own");
    }
    if (item.directory) {
      if (sink_ != nullptr && !sink_->directory(item.path, why_)) return false;
    } else {
      // Refuses early on the declared size, before unpacking anything. That size may be absent, so
      // readData counts the real bytes as well. The test for more than zero keeps a negative size
      // from turning huge in the cast.
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
          listing_.unpackedBytes + static_cast<std::uint64_t>(archive_entry_size(entry)) > limit())
        return tooLarge();
      if (!readData(stored, item)) return false;
      // Drops the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
      Permissions permissions = archive_entry_perm(entry) & 0777;
      if (sink_ != nullptr && !sink_->file(item.path, bytes_, permissions, why_)) return false;
    }
    listing_.items.push_back(std::move(item));
    return true;
  }

  bool readData(const char* stored, ArchiveItem& item) {
    bytes_.clear();
    for (;;) {
      la_ssize_t got = archive_read_data(reader_, block_, sizeof block_);
      if (got == 0) return true;
      if (got < 0) return fail(entryNamed(stored) + " is damaged or cut short");
      std::uint64_t count = static_cast<std::uint64_t>(got);
      item.size += count;
      listing_.unpackedBytes += count;
      // The total runs over all entries so far, so many small files hit the limit just as one big
      // one does. Checking before the append keeps an excess block out of bytes_.
      if (listing_.unpackedBytes > limit()) return tooLarge();
      if (sink_ != nullptr) bytes_.append(block_, static_cast<std::size_t>(got));
    }
  }

  archive* reader_;
  ArchiveSink* sink_;
  ArchiveListing& listing_;
  std::string& why_;
  // Holds the current file's contents and is reused for the next, so the view given to the sink is
  // good only during that call.
  std::string bytes_;
  char block_[kBlockSize];
};

// Reads what open attached to reader; frees the reader.
bool readOpened(archive* reader, int opened, ArchiveSink* sink, ArchiveListing& listing, std::string& why) {
  bool ok = false;
  if (opened != ARCHIVE_OK) {
    why = "it is not an archive the tool can read, or it is damaged or cut short";
  } else {
    // On the heap because the object contains the 64 KiB block_.
    auto reading = std::make_unique<Reading>(reader, sink, listing, why);
    ok = reading->readAll();
  }
  archive_read_free(reader);
  return ok;
}

}  // namespace

bool readArchiveFile(const char* path, ArchiveSink* sink, ArchiveListing& listing, std::string& why) {
  listing = ArchiveListing();
  // Owns the descriptor, which archive_read_open_fd does not close. It must outlive the reader,
  // which readOpened frees before returning.
  ArchiveFile file;
  if (!file.open(path, why)) return false;
  listing.archiveBytes = file.size();
  Utf8Names names;
  archive* reader = newReader();
  return readOpened(reader, archive_read_open_fd(reader, file.descriptor(), kBlockSize), sink, listing, why);
}

bool readArchiveBytes(std::string_view bytes, ArchiveSink* sink, ArchiveListing& listing, std::string& why) {
  listing = ArchiveListing();
  listing.archiveBytes = bytes.size();
  Utf8Names names;
  archive* reader = newReader();
  return readOpened(reader, archive_read_open_memory(reader, bytes.data(), bytes.size()), sink, listing, why);
}

}  // namespace zoma
