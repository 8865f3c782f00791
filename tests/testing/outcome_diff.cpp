#include "testing/outcome_diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\b') {
      line += "\\b";
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line + " (no line end)");
  return lines;
}

// What a file holds, in a few words: its size, and a tune's title.
std::string describe(const std::string& bytes) {
  std::string text = std::to_string(bytes.size()) + " bytes";
  SidFileFields fields = decodeSidFile(bytes);
  if (fields.complete && (fields.magic == "PSID" || fields.magic == "RSID"))
    text += ", " + fields.magic + " \"" + fields.name + "\" by \"" + fields.author + "\", released \"" +
            fields.released + "\"";
  return text;
}

}  // namespace

std::string textDifferences(const std::string& left, const std::string& right) {
  if (left == right) return "";
  std::vector<std::string> a = linesOf(left), b = linesOf(right);
  // The longest common subsequence of lines, by the table of its lengths
  // from each pair of positions to the ends.
  std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<std::string> out;  // every line marked ' ', '-' or '+'
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out.push_back("  " + a[i++]);
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      out.push_back("+ " + b[j++]);
    } else {
      out.push_back("- " + a[i++]);
    }
  }
  std::string text;
  for (std::size_t k = 0; k < out.size(); ++k) {
    bool near = out[k][0] != ' ' || (k > 0 && out[k - 1][0] != ' ') || (k + 1 < out.size() && out[k + 1][0] != ' ');
    if (near) text += out[k] + "\n";
  }
  return text;
}

std::string treeDifferences(const std::map<std::string, std::string>& left,
                            const std::map<std::string, std::string>& right) {
  std::string text;
  for (const auto& [path, bytes] : left) {
    auto other = right.find(path);
    if (other == right.end()) text += "only left: " + path + " (" + describe(bytes) + ")\n";
    else if (other->second != bytes)
      text += "different bytes: " + path + " (left " + describe(bytes) + "; right " + describe(other->second) + ")\n";
  }
  for (const auto& [path, bytes] : right)
    if (!left.count(path)) text += "only right: " + path + " (" + describe(bytes) + ")\n";
  return text;
}

}  // namespace zoma::testing
