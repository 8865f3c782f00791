/*
 * Fills a collection with small tunes that share author and release text, next to plain files that
 * are no tunes, and puts the files of an update under update/.
 */
#include "testing/mixed_collection.h"

#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"

namespace zoma::testing {

SidImage oldTune(const std::string& name, std::uint16_t songs) {
  SidImage image;
  image.name = name;
  image.author = "Otto Old";
  image.released = "1986 Otto";
  image.songs = songs;
  // The fill byte is the length of the name: 4 for "Gone", 5 for "Fixed", 6 for both "Broken" and
  // "Packed", whose data is therefore equal.
  image.data = std::string(1000, static_cast<char>(name.size()));
  return image;
}

void buildMixedCollection(const Collection& c) {
  c.write("DOCUMENTS/Update04.zom", "; update 4\n");
  c.write("MUSICIANS/O/Old_Otto/gone.sid", oldTune("Gone", 1).bytes());
  c.write("MUSICIANS/O/Old_Otto/Fixed.sid", oldTune("Broken", 1).bytes());
  c.write("MUSICIANS/O/Old_Otto/Packed.sid", packPP20(oldTune("Packed", 2).bytes(), 2));
  c.write("MUSICIANS/O/Old_Otto/NotATune.sid", "plain text\n");
  c.write("MUSICIANS/O/Old_Otto/Extra/bonus.sid", oldTune("Bonus", 1).bytes());
  c.mkdir("MUSICIANS/Q");
  c.write("update/Fresh.sid", oldTune("Fresh", 3).bytes());
  c.write("update/Second.sid", oldTune("Second", 1).bytes());
  // Differs from the collection's Fixed.sid in the case of its file name.
  c.write("update/fixed.sid", oldTune("Fixed", 1).bytes());
  c.write("update/Update05.zom", readFile(std::string(ZOMA_SOURCE_DIR) + "/tests/e2e/data/mixed_update/Update05.zom"));
}

}  // namespace zoma::testing
