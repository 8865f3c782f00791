// Writes the synthetic benchmark data:
//   zoma-bench-generate collection DIR [TUNES]   the collection, as DIR/Tunebank
//   zoma-bench-generate update DIR ITEMS [TUNES] an update of ITEMS items for it:
//                                                DIR/update and DIR/plan.txt
// Both are deterministic: the same arguments give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "collection_model.h"
#include "update_script.h"

int main(int argc, char** argv) {
  using namespace zoma::bench;
  std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "collection" && argc <= 4) {
    int tunes = argc > 3 ? std::atoi(argv[3]) : kDefaultTuneCount;
    CollectionModel model = buildCollection(tunes);
    if (!writeCollection(model, std::string(argv[2]) + "/Tunebank")) return 1;
    std::printf("%zu tunes in %zu composer directories\n", model.tuneCount,
                model.tuneDirectories.size());
    return 0;
  }
  if (mode == "update" && argc >= 4 && argc <= 5) {
    int items = std::atoi(argv[3]);
    int tunes = argc > 4 ? std::atoi(argv[4]) : kDefaultTuneCount;
    if (items <= 0) return 2;
    CollectionModel model = buildCollection(tunes);
    return writeUpdate(model, items, argv[2]) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s collection DIR [TUNES] | update DIR ITEMS [TUNES]\n", argv[0]);
  return 2;
}
