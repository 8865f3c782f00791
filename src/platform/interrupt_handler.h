#ifndef ZOMA_PLATFORM_INTERRUPT_HANDLER_H_
#define ZOMA_PLATFORM_INTERRUPT_HANDLER_H_

namespace zoma {

// The system's requests to end the process (POSIX: SIGINT, SIGTERM, SIGHUP),
// and nothing else of its signals.

// From now on, each request writes text (which must live as long as the
// process) to standard error, with the system's own write only, and then ends
// the process as the request does by default. A request the process was
// started to ignore (nohup) stays ignored. Called again, the later text is
// written.
void armInterruptHandler(const char* text);
// The requests end the process silently again, as before armInterruptHandler.
void disarmInterruptHandler();

// From now on, and until called again with nullptr, each request first
// removes directory (an absolute path, which must live as long as the
// process) when it is empty, with the system's own call only: a directory made
// for a run that the request ends before anything went into it. Arms the
// handler (with no text) when it is not armed; disarmInterruptHandler leaves
// the directory in place for a later arming.
void removeOnInterrupt(const char* directory);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_INTERRUPT_HANDLER_H_
