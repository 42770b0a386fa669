#pragma once
// The host's log library. Strings cross the boundary as NUL-terminated UTF-16, as the wide
// strings of the host's own platform do.
#define ZEBLOG_API __attribute__((visibility("default")))

extern "C" {
// Appends one UTF-8 line to the file named by [files]/log of the host configuration:
//   <UTC time>\t<process id>\t<level>\t<tag>\t<message>
// Line breaks inside a text are written as \n and \r so that one call stays one line. Safe from
// any thread and any process: each line goes out in one append. A null text counts as empty;
// with no log file configured the line is dropped.
ZEBLOG_API void writeMsg(const char16_t *level, const char16_t *tag, const char16_t *message);
}
