/*
 * Turns a list of entry specs into the bytes of a zip, gzipped tar or 7z archive, held in memory
 * throughout. buildArchive() first chooses format, filter and encryption, then opens the writer on
 * a callback that appends to a string, and writes header and data entry by entry. The string is
 * complete only once the writer is closed, as the archive's closing records come then. The calling
 * thread's locale is switched meanwhile and put back at the end.
 */
#include "testing/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zoma::testing {
namespace {

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

void setKind(archive_entry* entry, const ArchiveSpec& spec) {
  switch (spec.kind) {
    case ArchiveSpec::kFile:
      archive_entry_set_filetype(entry, AE_IFREG);
      // The size goes into the header, so it is set before the header is written and must equal
      // the length of the data that follows.
      archive_entry_set_size(entry, static_cast<la_int64_t>(spec.bytes.size()));
      break;
    case ArchiveSpec::kDirectory:
      archive_entry_set_filetype(entry, AE_IFDIR);
      break;
    case ArchiveSpec::kSymlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, spec.target.c_str());
      break;
    case ArchiveSpec::kHardlink:
      // A hard link is a regular file that names another entry; it carries no data here, so no
      // size is set.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, spec.target.c_str());
      break;
    case ArchiveSpec::kFifo:
      archive_entry_set_filetype(entry, AE_IFIFO);
      break;
    case ArchiveSpec::kCharDevice:
      archive_entry_set_filetype(entry, AE_IFCHR);
      archive_entry_set_rdev(entry, makedev(1, 3));
      break;
  }
}

}  // namespace

std::string buildArchive(ArchiveFormat format, const std::vector<ArchiveSpec>& entries,
                         const std::string& passphrase) {
  // Names are UTF-8 for the formats that store characters (7z: UTF-16); the
  // others store the bytes as they are.
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale() affects this thread only and returns the locale to restore. If newlocale() gave 0,
  // the present locale stays in force.
  locale_t previous = utf8 != static_cast<locale_t>(0) ? ::uselocale(utf8) : static_cast<locale_t>(0);
  std::string bytes;
  archive* writer = archive_write_new();
  switch (format) {
    case ArchiveFormat::kZip:
      archive_write_set_format_zip(writer);
      break;
    case ArchiveFormat::kZipStored:
      archive_write_set_format_zip(writer);
      EXPECT_EQ(archive_write_set_options(writer, "zip:compression=store"), ARCHIVE_OK);
      break;
    case ArchiveFormat::kTarGz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_gzip(writer);
      break;
    case ArchiveFormat::kSevenZip:
      archive_write_set_format_7zip(writer);
      break;
  }
  // Both options address the zip writer, so a passphrase with another format fails the
  // expectation.
  if (!passphrase.empty()) {
    EXPECT_EQ(archive_write_set_options(writer, "zip:encryption=zipcrypt"), ARCHIVE_OK) << archive_error_string(writer);
    EXPECT_EQ(archive_write_set_passphrase(writer, passphrase.c_str()), ARCHIVE_OK);
  }
  // Every block as it comes: a zip stores its entries for a stream, with
  // descriptors after the data and its central directory at the end.
  archive_write_set_bytes_in_last_block(writer, 1);
  EXPECT_EQ(archive_write_open(writer, &bytes, nullptr, appendTo, nullptr), ARCHIVE_OK) << archive_error_string(writer);
  for (const ArchiveSpec& spec : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, spec.name.c_str());
    setKind(entry, spec);
    archive_entry_set_perm(entry, spec.permissions);
    archive_entry_set_mtime(entry, 1700000000, 0);
    // A warning still leaves a header written, so it is accepted; ARCHIVE_FAILED and ARCHIVE_FATAL
    // are lower values and fail.
    EXPECT_GE(archive_write_header(writer, entry), ARCHIVE_WARN) << spec.name << ": " << archive_error_string(writer);
    if (spec.kind == ArchiveSpec::kFile && !spec.bytes.empty()) {
      EXPECT_EQ(archive_write_data(writer, spec.bytes.data(), spec.bytes.size()),
                static_cast<la_ssize_t>(spec.bytes.size()));
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
  archive_write_free(writer);
  // The previous locale must be in force again before this one is freed, as a locale in use must
  // not be freed.
  if (utf8 != static_cast<locale_t>(0)) {
    ::uselocale(previous);
    ::freelocale(utf8);
  }
  return bytes;
}

}  // namespace zoma::testing
