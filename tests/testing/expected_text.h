#ifndef ZOMA_TESTING_EXPECTED_TEXT_H_
#define ZOMA_TESTING_EXPECTED_TEXT_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace zoma::testing {

// The banner and instruction page up to the first prompt, naming documents in row 12.
std::string instructions(const std::string& documents = "../DOCUMENTS");

// What standard output shows before the script runs after an accepted first prompt.
inline std::string dialogue() { return instructions() + "\n"; }

// The archive mode's dialogue up to its first prompt, in place of the
// instruction page: for the first of the archives (as named on the command
// line) the banner and the page naming the collection's main directory
// mainDir and every archive, then the line naming it; for a later one
// (number, from 1) an empty line and the line naming it.
std::string archivePage(const std::string& mainDir, const std::vector<std::string>& archives,
                        std::size_t number = 1);

// text of a run in update/ after an unpacking by hand, with the paths its
// messages name as the archive mode names them: in full, from the main
// directory mainDir (``../DOCUMENTS'' and ``ErrorsNN.zom'' in update/).
std::string inFull(const std::string& text, const std::string& mainDir);

// out of a run in update/ after an unpacking by hand, as the run of archive
// number of archives shows it: the instruction page in front replaced by
// archivePage, the paths after it inFull.
std::string asArchiveRun(const std::string& out, const std::string& mainDir,
                         const std::vector<std::string>& archives, std::size_t number = 1);

// The progress counter showing each percentage of shown in turn, then 100%.
std::string progress(std::initializer_list<int> shown = {});

// out with the instruction page in front replaced by "<dialogue>" and the
// progress counter replaced by "<progress>", for tests about what surrounds them.
std::string outline(const std::string& out, const std::string& documents = "../DOCUMENTS");

// The success text naming the documents directory.
std::string successText(const std::string& documents = "../DOCUMENTS");

// The error summary for count errors and the error file's name.
std::string errorSummary(int count, const std::string& errorsName);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_EXPECTED_TEXT_H_
