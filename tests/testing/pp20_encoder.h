#ifndef ZOMA_TESTING_PP20_ENCODER_H_
#define ZOMA_TESTING_PP20_ENCODER_H_

#include <cstddef>
#include <string>

namespace zoma::testing {

// What an encoding used, so that tests can tell which parts of the format a
// packed file exercises.
struct PP20Stats {
  std::size_t literalRuns = 0;
  std::size_t longestLiteralRun = 0;
  std::size_t matchesOfKind[4] = {0, 0, 0, 0};
  std::size_t shortOffsetMatches = 0;  // kind 3 with the 7-bit offset
  std::size_t longestMatch = 0;        // over 12 needs a length extension beyond 7
  bool endsWithMatch = false;
};

// The efficiency table bytes (offset widths of match kinds 0 to 3) of level
// table, 0 (fast) to 4 (best), as a 4-byte text.
std::string pp20Table(int table);

// Packs data (at most 0xFFFFFF bytes) into a complete PP20 file that unpacks to
// data: literal runs, all four match kinds (kind 3 with the 7-bit short offset
// where the distance allows it, and lengths of any size), the efficiency table of
// level table (0..4) and skipBits (0..31) unused bits at the start of the stream.
// A stream whose output is completed by a match carries one more 1 bit after it,
// as other decoders read one more control bit there.
// Returns an empty text for arguments out of range.
std::string packPP20(const std::string& data, int table, unsigned skipBits = 0,
                     PP20Stats* stats = nullptr);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_PP20_ENCODER_H_
