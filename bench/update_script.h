#ifndef ZOMA_BENCH_UPDATE_SCRIPT_H_
#define ZOMA_BENCH_UPDATE_SCRIPT_H_

#include <string>

#include "collection_model.h"

namespace zoma::bench {

// Writes an update of itemCount items for the collection of model: below outDir,
// the update directory ("update": the script UpdateNN.zom and the tune files it
// brings, in directories that mirror their destinations) and "plan.txt", the
// on-disk operations a successful run performs, in order, with exact paths
// relative to the update directory:
//   E path          create the (empty) error file
//   R path          rewrite a tune: read it, write a temporary file beside it, rename
//   M path          create a directory
//   C from to       copy a file to a new name
//   U path          remove a file
//   D path          remove an empty directory
// The model is changed as the update changes the collection. Deterministic.
bool writeUpdate(CollectionModel& model, int itemCount, const std::string& outDir);

}  // namespace zoma::bench

#endif  // ZOMA_BENCH_UPDATE_SCRIPT_H_
