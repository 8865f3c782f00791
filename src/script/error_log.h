#ifndef ZOMA_SCRIPT_ERROR_LOG_H_
#define ZOMA_SCRIPT_ERROR_LOG_H_

#include <cstdio>

namespace zoma {

// The error file of the run (created by the driver just before the command loop)
// and the number of records written to it.
extern std::FILE* errorFile;
extern int errorCount;

// Appends one record to errorFile and counts it:
//   "Line <lineNumber>, <label><message>\n" and "    <text>\n",
// each line flushed as written. The label follows keywordNumber (see
// keywordLabel). A write that fails is not detected; the record still counts.
void logError(std::FILE* errorFile, const char* text, const char* message, int lineNumber,
              int keywordNumber, int& errorCount);

// The label of a record for a keyword number: "TITLE: ", "DELETE: ", ...;
// RELEASED reads "COPYRIGHT: " for a collection below release 5.1; SPEED, SONGS
// and every number outside 0 to 17 read "UNKNOWN: ".
const char* keywordLabel(int keywordNumber);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_ERROR_LOG_H_
