#pragma once
// Writing the program's own files (the daily log, crash.log, startup-error.txt) at paths someone
// else may have filled: opening never waits, and only a regular file, or a link to one, is
// written. A FIFO, a folder, a socket or a device in its place is left alone: opening one for
// writing may wait for good (a FIFO without a reader) or send the text where nobody keeps it.
// Links are followed as before, so a file linked elsewhere on purpose still gets its lines. Both
// functions use only async-signal-safe calls, so the fatal-signal handler writes through them.
#include <string_view>

namespace tandrel::util {

// A descriptor of the regular file at `path` opened for writing, with `flags` added (O_CREAT,
// O_APPEND, O_TRUNC; a file made is of mode 0644 before the umask); -1 when that is not one.
int open_own_file(const char* path, int flags);

// Replaces the whole content of the regular file at `path` (made when missing) with `text`. False
// when it was not a regular file or not all of `text` was written.
bool replace_own_file(const char* path, std::string_view text);

}  // namespace tandrel::util
