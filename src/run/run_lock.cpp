/*
 * Takes one lock for the whole process and turns the result into going on or stopping. Only a lock
 * held by another run stops this one; a file system that cannot lock costs a warning, and a
 * directory that did not open passes without a word.
 */
#include "run/run_lock.h"

#include <cstdio>

#include "platform/collection_lock.h"
#include "run/dialogue.h"

namespace zoma {

Outcome lockCollection(const char* mainDirectory, bool preview) {
  // Never destroyed before the process ends: the lock lasts as long as the run.
  static CollectionLock lock;
  auto mode = preview ? CollectionLock::Mode::kShared : CollectionLock::Mode::kExclusive;
  switch (lock.take(mainDirectory, mode)) {
    case CollectionLock::Outcome::kTaken:
    case CollectionLock::Outcome::kNotOpened:
      return Outcome::goOn();
    case CollectionLock::Outcome::kHeld:
      // The holder is looked up only after the lock was refused, to name it in the message.
      say(stderr, lockRefusal(collectionLockHolder(mainDirectory)).c_str());
      std::fflush(stderr);
      return Outcome::stop(kExitFailure);
    case CollectionLock::Outcome::kNotSupported:
    case CollectionLock::Outcome::kFailed:
      sayLine(stderr,
              "Warning: This file system cannot lock the collection; make sure no other run of zoma-update "
              "works on it.");
      return Outcome::goOn();
  }
  return Outcome::goOn();
}

std::string lockRefusal(long holder) {
  std::string text = "Error: Another run of zoma-update is working on this collection";
  // A holder of 4711 adds " (process 4711)"; zero or a negative number adds nothing.
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text + ".\nNothing was changed; start the tool again when that run has ended.\n";
}

}  // namespace zoma
