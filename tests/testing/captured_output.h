#ifndef ZOMA_TESTING_CAPTURED_OUTPUT_H_
#define ZOMA_TESTING_CAPTURED_OUTPUT_H_

#include <string>

namespace zoma::testing {

// Standard output or standard error (fd 1 or 2), caught while the object
// lives, for tests of the code that talks to the user in-process.
class CapturedOutput {
 public:
  explicit CapturedOutput(int fd);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Everything written so far; the stream stays caught.
  std::string text();

 private:
  int fd_;
  int saved_;
  int file_;
};

// Standard input reads text, then its end, while the object lives.
class FedInput {
 public:
  explicit FedInput(const std::string& text);
  ~FedInput();
  FedInput(const FedInput&) = delete;
  FedInput& operator=(const FedInput&) = delete;

 private:
  int saved_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_CAPTURED_OUTPUT_H_
