/*
 * Carries the tool's conversation with the user over the standard streams. Output passes through a
 * few small writers that keep the two streams in order, and both ways of asking read through one
 * function, which also remembers that input ran out. The yes or no questions differ in how they
 * treat that end: one takes it as a refusal, the other reports it as a reply of its own.
 */
#include "run/dialogue.h"

#include <cctype>

#include "zoma/version.h"

namespace zoma {
namespace {

constexpr const char* kInstructionsHead[] = {
    "For this tool to work correctly, you must unzip/copy the desired update",
    "directly within the ZOMA main directory (named ``Tunebank'' if you haven't",
    "renamed it).  Once you have done this your directory structure should have",
    "a similar path as the following:    Tunebank/update/",
    "The device can vary as well as the name of the main ZOMA directory.",
    "In addition, the main ZOMA directory doesn't have to be at the root of",
    "the selected device.",
    "",
    "To see exactly what this tool will do to the ZOMA, you can view the file",
    "``UpdateXY.zom'' (where XY stands for the update number).  That file is",
    "used for input, but it is written for you to view as well.  It contains",
    "explanations as to why certain tunes are being replaced, deleted, etc.",
};

// Goes on in the middle of a sentence: showInstructions prints the line with the documents
// directory between the head and this part, so the three must be changed together.
constexpr const char* kInstructionsTail[] = {
    "the tool terminates successfully.  All files in the update directory will",
    "be removed except the executables.  We recommend that after you unzip the",
    "collection that you first listen to the tunes before running this tool.",
    "Otherwise, you might have to spend a little more time searching for them",
    "within the massive collection (you can always re-unzip it later though).",
    "",
    "Finally, you must run the tool from within the update directory.",
};

}  // namespace

void say(std::FILE* stream, const char* text) {
  if (stream == stderr) std::fflush(stdout);
  std::fputs(text, stream);
}

void lineEnd(std::FILE* stream) {
  if (stream == stderr) std::fflush(stdout);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A count of 2 leaves an empty line after the text. With 0 nothing is flushed after it.
void sayLine(std::FILE* stream, const char* text, int count) {
  say(stream, text);
  for (int i = 0; i < count; ++i) lineEnd(stream);
}

void askToContinue(std::FILE* stream) {
  say(stream, "Do you wish to continue? (y/n) : ");
  std::fflush(stream);
}

namespace {

// Set by a failed read and not cleared again, so it tells of any earlier prompt, not just the
// last.
bool endOfInputMet = false;

// Reads one answer character after skipping white space; EOF at end of input.
int readCharacter(bool lineEndAfterRead) {
  // The prompt has no newline, so it must be pushed out before the read blocks.
  std::fflush(stdout);
  std::fflush(stderr);
  char answer = '\0';
  // The leading space in the format skips the newline left from the previous answer, which would
  // otherwise be taken as this one.
  bool read = std::scanf(" %c", &answer) == 1;
  if (lineEndAfterRead) lineEnd(stdout);
  if (!read) endOfInputMet = true;
  // The cast keeps a byte of 0xFF apart from EOF and gives tolower a value it accepts.
  return read ? static_cast<unsigned char>(answer) : EOF;
}

}  // namespace

bool inputEnded() { return endOfInputMet; }

bool readAnswer(bool lineEndAfterRead) {
  // EOF passes through tolower unchanged and is not 'y', hence the refusal.
  return std::tolower(readCharacter(lineEndAfterRead)) == 'y';
}

Reply askOwnQuestion() {
  askToContinue(stdout);
  int answer = readCharacter(true);
  // Tested before the letter, since the comparison below would turn a missing answer into a no.
  if (answer == EOF) {
    sayLine(stderr, kNoAnswer);
    return Reply::kEndOfInput;
  }
  return std::tolower(answer) == 'y' ? Reply::kYes : Reply::kNo;
}

void showBanner() {
  lineEnd(stdout);
  say(stdout, "ZOMA Update Tool   Version ");
  sayLine(stdout, kToolVersion, 2);
}

// Stops at the prompt without reading; the caller has to fetch the answer.
void showInstructions(const char* documentsShown) {
  for (const char* row : kInstructionsHead) sayLine(stdout, row);
  say(stdout, "The file ``UpdateXY.zom'' will reside in the ``");
  say(stdout, documentsShown);
  sayLine(stdout, "'' directory after");
  for (const char* row : kInstructionsTail) sayLine(stdout, row);
  say(stdout, "(Don't forget to backup your ZOMA!)  ");
  askToContinue(stdout);
}

}  // namespace zoma
