#ifndef ZOMA_TESTING_MIXED_COLLECTION_H_
#define ZOMA_TESTING_MIXED_COLLECTION_H_

#include <cstdint>
#include <string>

#include "testing/collection.h"
#include "testing/sid_image.h"

namespace zoma::testing {

// A tune of the mixed collection's kind: by "Otto Old", released "1986 Otto",
// with 1000 bytes of data.
SidImage oldTune(const std::string& name, std::uint16_t songs);

// A collection of release 5.2 with update 5 of data/mixed_update: every kind
// of file command and tune edit, failing items among them, a packed tune, a
// file that is no tune and a whole directory moved.
void buildMixedCollection(const Collection& c);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MIXED_COLLECTION_H_
