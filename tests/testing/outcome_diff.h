#ifndef ZOMA_TESTING_OUTCOME_DIFF_H_
#define ZOMA_TESTING_OUTCOME_DIFF_H_

#include <map>
#include <string>

namespace zoma::testing {

// The lines in which two texts differ, as a diff does: "-" for a line of
// left only, "+" for one of right only, with a line of context either side of
// each change (the texts are split at LF; a CR and the backspaces of the
// progress display are shown as \r and \b). Empty when the texts are equal.
std::string textDifferences(const std::string& left, const std::string& right);

// The entries in which two trees (Collection::tree()) differ, one line each:
// "only left: path", "only right: path", or "different bytes: path" with
// each side's size and, for a tune, its title. Empty when they are equal.
std::string treeDifferences(const std::map<std::string, std::string>& left,
                            const std::map<std::string, std::string>& right);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_OUTCOME_DIFF_H_
