/*
 * Asks isatty about standard output; redirected to a file, it answers false.
 */
#include "platform/console.h"

#include <unistd.h>

namespace zoma {

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace zoma
