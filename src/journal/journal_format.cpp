/*
 * Turns journal records into lines of text and back. encodeRecord writes the type name and fields,
 * separated by spaces, behind a hash of that text; decodeLine checks the hash before decodeRecord
 * reads any field. decodeJournal runs decodeLine over a whole journal and adds the rules on the
 * order of records. Encoding and decoding share the two tables indexed by record type, so a change
 * to a record's layout has to be made on both sides.
 */
#include "journal/journal_format.h"

#include <cstddef>
#include <cstdio>

namespace zoma {
namespace {

// Indexed by the value of JournalRecord::Type, so the order must follow that enum. The names are
// stored in journals: with one renamed, journals already written no longer decode.
constexpr const char* kTypeNames[] = {"begin", "item", "absent", "keep", "mkdir", "rmdir", "finish"};
// Fields after the type name: numbers, and whether a path comes first.
struct Shape {
  int numbers;
  bool path;
};
// In the order of kTypeNames. For example {1, true} for keep means a path and then one number;
// what follows those is left to decodeExtra.
constexpr Shape kShapes[] = {{4, true}, {4, false}, {0, true}, {1, true}, {0, true}, {0, true}, {1, false}};

// FNV-1a: the xor comes before the multiplication, which wraps at 32 bits. Going through unsigned
// char keeps bytes from 0x80 up from being sign-extended, which would change the hash where char
// is signed.
std::uint32_t fnv32(std::string_view bytes) {
  std::uint32_t hash = 0x811c9dc5u;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x01000193u;
  return hash;
}

// A space ends a field and a newline ends a record, so neither may appear raw in a path. The
// backslash is doubled so that unescape can tell it from an escape: the name "a b" becomes "a\sb".
std::string escape(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') out += "\\\\";
    else if (c == ' ') out += "\\s";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

bool unescape(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // Steps to the character after the backslash; a field that ends in a lone backslash is refused
    // here, before the read past its end.
    if (++i == field.size()) return false;
    char c = field[i];
    if (c == '\\') out += '\\';
    else if (c == 's') out += ' ';
    else if (c == 'n') out += '\n';
    else return false;
  }
  return true;
}

bool parseNumber(std::string_view field, std::uint64_t& value) {
  // The largest 64-bit value has 20 digits.
  if (field.empty() || field.size() > 20) return false;
  value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    std::uint64_t next = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Detects overflow: for 18446744073709551616 the last step wraps to 0, and 0 / 10 is not the
    // 1844674407370955161 gathered before it.
    if (next / 10 != value) return false;
    value = next;
  }
  return true;
}

// Gives at least one field, even for empty text, so fields[0] can be read unchecked. Two spaces in
// a row give an empty field, which fails later as a number or a path. The views point into text
// and must not outlive it.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t space; (space = text.find(' ', start)) != std::string_view::npos; start = space + 1)
    fields.push_back(text.substr(start, space - start));
  fields.push_back(text.substr(start));
  return fields;
}

// Decodes the fields that follow a record's fixed ones: what an absent or
// keep record's change leaves, a finish record's count and time. Journals of
// earlier versions have none.
bool decodeExtra(const std::vector<std::string_view>& extra, JournalRecord& record) {
  if (extra.empty()) return true;
  if (record.type == JournalRecord::kFinish) {
    record.counted = extra.size() == 2 && parseNumber(extra[0], record.numbers[1]) &&
                     parseNumber(extra[1], record.numbers[2]);
    return record.counted;
  }
  if (record.type != JournalRecord::kAbsent && record.type != JournalRecord::kKeep) return false;
  LeftBehind& left = record.left;
  // Only a keep record's change removes: a created path always holds a file.
  if (extra.size() == 1 && extra[0] == "-" && record.type == JournalRecord::kKeep) {
    left.kind = LeftBehind::kNothing;
    return true;
  }
  // The kind is set only once both numbers have parsed.
  if (extra.size() != 2 || !parseNumber(extra[0], left.size) || !parseNumber(extra[1], left.hash)) return false;
  left.kind = LeftBehind::kFile;
  return true;
}

// " first second". Appended rather than put in front of a number's text,
// which gcc 12 misreads as an overlapping copy (-Wrestrict).
std::string twoNumbers(std::uint64_t first, std::uint64_t second) {
  std::string text(1, ' ');
  text += std::to_string(first);
  text += ' ';
  text += std::to_string(second);
  return text;
}

// The counterpart of decodeExtra. An unknown kind adds no fields, and decodeExtra accepts a line
// without them.
std::string encodeExtra(const JournalRecord& record) {
  if (record.type == JournalRecord::kFinish && record.counted) return twoNumbers(record.numbers[1], record.numbers[2]);
  if (record.type != JournalRecord::kAbsent && record.type != JournalRecord::kKeep) return std::string();
  switch (record.left.kind) {
    case LeftBehind::kFile: return twoNumbers(record.left.size, record.left.hash);
    case LeftBehind::kNothing: return " -";
    case LeftBehind::kUnknown: break;
  }
  return std::string();
}

// Decodes the record text of one line (the hash already checked).
bool decodeRecord(std::string_view text, JournalRecord& record) {
  std::vector<std::string_view> fields = splitFields(text);
  int type = -1;
  for (int t = 0; t <= JournalRecord::kFinish; ++t)
    if (fields[0] == kTypeNames[t]) type = t;
  if (type < 0) return false;
  // Clears what an earlier decode left. A failure further down leaves the record partly filled, so
  // it may be used only after true.
  record = JournalRecord();
  record.type = static_cast<JournalRecord::Type>(type);
  const Shape& shape = kShapes[type];
  std::size_t next = 1;
  if (type == JournalRecord::kBegin) {
    // begin 1 <device> <inode> <script> <size> <hash> <errors> <number>
    std::uint64_t version = 0, number = 0;
    if (fields.size() != 9 || !parseNumber(fields[1], version) || version != 1) return false;
    if (!parseNumber(fields[2], record.numbers[0]) || !parseNumber(fields[3], record.numbers[1])) return false;
    // Checked after unescaping, since the rules apply to the real name.
    if (!unescape(fields[4], record.path) || !isSafeJournalPath(record.path)) return false;
    if (!parseNumber(fields[5], record.numbers[2]) || !parseNumber(fields[6], record.numbers[3])) return false;
    if (!unescape(fields[7], record.errors) || !isSafeJournalPath(record.errors)) return false;
    // The range also makes the cast to int below lossless.
    if (!parseNumber(fields[8], number) || number < 1 || number > 1000) return false;
    record.updateNumber = static_cast<int>(number);
    return true;
  }
  // For "keep a.txt 7 120 99" this is 3: type, path and one number. The remaining 120 and 99 go to
  // decodeExtra as size and hash.
  std::size_t fixed = 1 + (shape.path ? 1u : 0u) + static_cast<std::size_t>(shape.numbers);
  if (fields.size() < fixed) return false;
  if (shape.path && (!unescape(fields[next++], record.path) || !isSafeJournalPath(record.path))) return false;
  for (int n = 0; n < shape.numbers; ++n)
    if (!parseNumber(fields[next++], record.numbers[n])) return false;
  return decodeExtra(std::vector<std::string_view>(fields.begin() + static_cast<std::ptrdiff_t>(next), fields.end()),
                     record);
}

}  // namespace

// Passing the previous result as hash continues it, so copyContents gets the same value block by
// block as over the whole contents at once.
std::uint64_t fnv64(std::string_view bytes, std::uint64_t hash) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

// JournalPlace::pathOf puts such a path straight behind the main directory, so ".." parts and a
// leading slash are refused. "a//b" fails on its empty middle part.
bool isSafeJournalPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != part.npos) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string encodeRecord(const JournalRecord& record) {
  std::string text = kTypeNames[record.type];
  const Shape& shape = kShapes[record.type];
  if (record.type == JournalRecord::kBegin) {
    text += " 1 " + std::to_string(record.numbers[0]) + " " + std::to_string(record.numbers[1]) + " " +
            escape(record.path) + " " + std::to_string(record.numbers[2]) + " " + std::to_string(record.numbers[3]) +
            " " + escape(record.errors) + " " + std::to_string(record.updateNumber);
  } else {
    if (shape.path) text += " " + escape(record.path);
    for (int n = 0; n < shape.numbers; ++n) text.append(" ").append(std::to_string(record.numbers[n]));
    text += encodeExtra(record);
  }
  // Zero-padded to eight digits, so the record text starts at offset 9, where decodeLine expects
  // it. The hash covers neither itself nor the newline.
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x ", fnv32(text));
  return hash + text + "\n";
}

bool decodeLine(std::string_view line, JournalRecord& record) {
  std::uint64_t hash = 0;
  bool good = line.size() > 9 && line[8] == ' ';
  for (int i = 0; good && i < 8; ++i) {
    char c = line[static_cast<std::size_t>(i)];
    // Upper-case digits are refused, as encodeRecord writes only lower-case ones.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    good = digit >= 0;
    hash = hash * 16 + static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
  }
  return good && hash == fnv32(line.substr(9)) && decodeRecord(line.substr(9), record);
}

// On a bad line the records before it stay in journal, and length ends behind the last good one.
// An unfinished last line is no error and is not counted in length.
bool decodeJournal(std::string_view text, Journal& journal, std::string& problem) {
  journal.records.clear();
  journal.offsets.clear();
  journal.length = 0;
  int lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // the last write was cut short
    std::string_view line = text.substr(start, end - start);
    std::uint64_t offset = start;
    start = end + 1;
    ++lineNumber;
    JournalRecord record;
    bool good = decodeLine(line, record);
    bool first = journal.records.empty();
    // A begin record must come first and nowhere else: the comparison fails both for another type
    // in first place and for a second begin.
    if (good && (first != (record.type == JournalRecord::kBegin) || journal.finished())) good = false;
    if (!good) {
      problem = "line " + std::to_string(lineNumber) + " is damaged or out of place";
      return false;
    }
    journal.records.push_back(std::move(record));
    // Where the record's line starts: with lines of 60 and 40 bytes the offsets are 0 and 60, and
    // length is 100.
    journal.offsets.push_back(offset);
    journal.length = start;
  }
  if (journal.records.empty()) {
    problem = "it holds no complete record";
    return false;
  }
  return true;
}

}  // namespace zoma
