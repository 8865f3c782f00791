#ifndef ZOMA_PLATFORM_CONSOLE_H_
#define ZOMA_PLATFORM_CONSOLE_H_

namespace zoma {

// What the tool asks of its console; it reads and writes through stdio
// everywhere else.

// True when standard output is a terminal, where a progress line may be
// redrawn in place.
bool outputIsTerminal();

}  // namespace zoma

#endif  // ZOMA_PLATFORM_CONSOLE_H_
