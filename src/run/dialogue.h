#ifndef ZOMA_RUN_DIALOGUE_H_
#define ZOMA_RUN_DIALOGUE_H_

#include <cstdio>

namespace zoma {

// Writes the text to the stream; standard output is flushed first whenever the
// stream is standard error, so the dialogue shows in the order it was written.
void say(std::FILE* stream, const char* text);
// A newline followed by a flush of the stream.
void lineEnd(std::FILE* stream);
// say() followed by count line ends.
void sayLine(std::FILE* stream, const char* text, int count = 1);

// Writes "Do you wish to continue? (y/n) : " to stream and flushes it.
void askToContinue(std::FILE* stream);
// Reads one answer character after skipping white space; true for y or Y. End of
// input counts as a refusal. With lineEndAfterRead, a line end goes to standard
// output right after the read, before the answer is tested.
bool readAnswer(bool lineEndAfterRead);
// True once a prompt met the end of input.
bool inputEnded();

// The answer to one of the questions the tool asks beyond the original
// dialogue (resume, apply again, go on without the journal, undo), where end
// of input is no answer at all.
enum class Reply { kYes, kNo, kEndOfInput };
// Asks "Do you wish to continue? (y/n) : " on standard output and reads the
// answer as readAnswer(true) does. At end of input, says on standard error
// that no answer came (kNoAnswer); the caller then ends with status 255.
Reply askOwnQuestion();
constexpr const char* kNoAnswer = "Error: No answer was given (end of input).";

// The empty line, "ZOMA Update Tool   Version 2.8.2" and an empty line.
void showBanner();
// The instruction page, ending with the first prompt. documentsShown is the
// resolved documents directory, or the plain name when it was not found.
void showInstructions(const char* documentsShown);

}  // namespace zoma

#endif  // ZOMA_RUN_DIALOGUE_H_
