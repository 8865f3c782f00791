/*
 * Checks how the run talks to its user: reading a yes or no, keeping its two output streams in
 * step, and showing the instructions. Input is fed and output captured at the level of the
 * standard streams, so the prompts are compared character by character.
 */
#include "run/dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/captured_output.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::FedInput;

TEST(DialogueTest, AnAnswerIsOneCharacterAfterWhiteSpace) {
  const struct {
    const char* input;
    bool yes;
    Reply reply;
  } cases[] = {
      {"y\n", true, Reply::kYes},          {"Y", true, Reply::kYes},
      {" \n\t yes\n", true, Reply::kYes},  {"n\n", false, Reply::kNo},
      {"x\n", false, Reply::kNo},          {"", false, Reply::kEndOfInput},
      {"  \n\n", false, Reply::kEndOfInput},
  };
  // Each input is used twice, first by readAnswer and then by askOwnQuestion, and fed afresh
  // because the first read consumes it. Only the second tells a no from the end of input;
  // readAnswer gives false for both.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    {
      FedInput input(c.input);
      CapturedOutput out(1);
      EXPECT_EQ(readAnswer(true), c.yes);
      EXPECT_EQ(out.text(), "\n");  // the line end after the read
    }
    FedInput input(c.input);
    CapturedOutput out(1), err(2);
    EXPECT_EQ(askOwnQuestion(), c.reply);
    EXPECT_EQ(out.text(), "Do you wish to continue? (y/n) : \n");
    EXPECT_EQ(err.text(), c.reply == Reply::kEndOfInput ? std::string(kNoAnswer) + "\n" : "");
  }
}

TEST(DialogueTest, StandardOutputIsFlushedBeforeAnErrorIsSaid) {
  CapturedOutput out(1);
  CapturedOutput err(2);
  say(stdout, "progress ");
  // The last argument is the number of line ends; without it there is one.
  sayLine(stderr, "Error: x.", 2);
  sayLine(stdout, "end");
  EXPECT_EQ(err.text(), "Error: x.\n\n");
  EXPECT_EQ(out.text(), "progress end\n");
}

TEST(DialogueTest, TheInstructionsNameTheDocumentsDirectoryAndAsk) {
  CapturedOutput out(1);
  showInstructions("../Docs");
  std::string text = out.text();
  EXPECT_NE(text.find("will reside in the ``../Docs'' directory after\n"), std::string::npos) << text;
  // The prompt is 70 characters long, so this holds only if the text ends with it, with no line
  // end after it.
  EXPECT_EQ(text.rfind("(Don't forget to backup your ZOMA!)  Do you wish to continue? (y/n) : "),
            text.size() - 70);
}

}  // namespace
}  // namespace zoma
