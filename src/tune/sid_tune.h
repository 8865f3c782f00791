#ifndef ZOMA_TUNE_SID_TUNE_H_
#define ZOMA_TUNE_SID_TUNE_H_

#include <cstdint>
#include <iosfwd>
#include <string>

#include "fs/disk.h"
#include "tune/release.h"

namespace zoma {

// One C64 tune file (PSID or RSID) in memory: the whole file image plus its
// decoded header fields, open for editing, and written back by saveToFile.
// The byte layout and the header rules are described in doc/psid_format.md;
// the reader and the writer live in sid_header.cpp.
//
// Every field is public because the tune header commands edit them directly.
// formatText and statusText always point at fixed texts. Not copyable: the
// object owns image (allocated with new[], the allocation the PowerPacker
// decompressor uses as well) and releases it when destroyed.
class sidTune {
 public:
  // Loads fileName from disk; status tells whether the load succeeded.
  // collectionRelease decides the header layout that saveToFile writes. disk
  // must outlive the object.
  sidTune(Disk& disk, const char* fileName, Release collectionRelease);
  virtual ~sidTune();
  sidTune(const sidTune&) = delete;
  sidTune& operator=(const sidTune&) = delete;

  // Writes the tune as a version-2 PSID (or RSID) file. Refused (false, no file
  // touched) when the tune is not loaded, or when overwrite is false and a
  // regular file of that name exists. The new contents go to a temporary file
  // beside the target that is renamed over it only once completely written, so
  // a failed save leaves any existing file as it was. An existing file keeps its
  // permission bits; a new one gets 0664 less the file-creation mask.
  // statusText: "No errors", "ERROR: Could not create output file" or
  // "ERROR: File I/O error". status is not changed.
  bool saveToFile(const char* fileName, bool overwrite);

  // Drops the first two bytes of the C64 data and moves the load address up by
  // two, so the rest stays at the same C64 addresses. Refused (false, nothing
  // changed) when fewer than two bytes of C64 data are left.
  bool applyFixLoad();

  // Header rules, shared by the reader and the tune header commands.
  // Sets speedTable[i] (0 or 60) from bit i mod 32 of speed for every song.
  void setSpeedBits(std::uint32_t speed);
  // RSID rule: the init routine lies inside the loaded data, below 0xA000 or in
  // 0xC000-0xCFFF. An init address of 0 first becomes the load address.
  bool checkRsidInitAddress();
  // Free-page rule: the relocation range lies inside 0x04-0x9F or 0xC0-0xCF and
  // holds neither the first nor the last page of the data. Start page 0xFF sets
  // the length to 0; length 0 sets the start page to 0.
  bool checkPageRange();

  // Decodes and checks the header of a whole file image; true when accepted.
  // Never reads outside image[0, length). May leave fields half decoded on false.
  virtual bool readHeader(const std::uint8_t* image, std::uint32_t length);
  // Writes header, load address and C64 data (from image + dataStart) to out.
  // Writes all three blocks even after a failed write; true when every byte was
  // written. Collections before release 3.9 get no version-2 flags or pages.
  virtual bool writeHeader(OutputFile& out, const std::uint8_t* image);

  static constexpr int kCreditLength = 81;
  static constexpr int kSpeedSongs = 256;
  // speedTable value of a song timed by CIA 1 timer A; 0 is vertical blank.
  static constexpr std::uint8_t kSpeedCia = 60;

  // The release of the collection the tune belongs to; decides the layout of a save.
  Release collectionRelease;
  bool status;
  const char* formatText;
  std::uint16_t loadAddress;
  std::uint16_t initAddress;
  std::uint16_t playAddress;
  std::uint16_t startSong;
  std::uint16_t songs;
  std::uint8_t clock;
  bool musPlayer;
  std::int32_t compatibility;
  std::uint8_t sidModel;
  std::uint8_t startPage;
  std::uint8_t pageLength;
  char creditStrings[3][kCreditLength];
  std::uint32_t imageLength;
  std::uint32_t dataLength;
  const char* statusText;
  std::uint8_t speedTable[kSpeedSongs];
  std::uint8_t* image;
  std::uint32_t dataStart;

 protected:
  // Reads the whole file (unpacked when it is PowerPacker data) into image;
  // returns its length, 0 on failure with statusText set.
  std::uint32_t readFileImage(const char* fileName);
  // readFileImage, readHeader and acceptTune; sets status, formatText, statusText.
  void loadFromFile(const char* fileName);
  // Clamps songs and startSong and takes the image length.
  void acceptTune(std::uint32_t length);

 private:
  void resetFields();
  Disk& disk_;
  // The file last loaded, and its entry's status where the disk told it: a
  // save back to the same path needs no status query.
  std::string loadedFrom_;
  EntryStatus loadedEntry_;
  bool loadedEntryKnown_ = false;
  bool readPlainFile(std::istream& in, std::uint32_t& length);
};

// The tune object that the tune header commands use; adds nothing to sidTune.
class mySidTune : public sidTune {
 public:
  mySidTune(Disk& disk, const char* fileName, Release collectionRelease)
      : sidTune(disk, fileName, collectionRelease) {}
};

}  // namespace zoma

#endif  // ZOMA_TUNE_SID_TUNE_H_
