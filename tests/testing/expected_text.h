#ifndef ZOMA_TESTING_EXPECTED_TEXT_H_
#define ZOMA_TESTING_EXPECTED_TEXT_H_

#include <initializer_list>
#include <string>

namespace zoma::testing {

// The banner and instruction page up to the first prompt, naming documents in row 12.
std::string instructions(const std::string& documents = "../DOCUMENTS");

// What standard output shows before the script runs after an accepted first prompt.
inline std::string dialogue() { return instructions() + "\n"; }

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
