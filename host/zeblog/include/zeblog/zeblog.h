#pragma once
// The host's log library. Strings cross the boundary as NUL-terminated UTF-16, as the wide
// strings of the host's own platform do. Every entry point is safe from any thread.
#define ZEBLOG_API __attribute__((visibility("default")))

extern "C" {
// Appends one UTF-8 line to the log file:
//   <UTC time>\t<process id>\t<level>\t<tag>\t<message>
// Line breaks inside a text are written as \n and \r so that one call stays one line. Safe from
// any process too: each line goes out in one append. A null text counts as empty; a line that
// canWrite refuses is dropped.
ZEBLOG_API void writeMsg(const char16_t *level, const char16_t *tag, const char16_t *message);
// writeMsg with a message built printf-style: the directives of C's printf for numbers, "%c",
// "%p" and "%%"; "%s" takes a UTF-8 text in writeMsgFmt and a UTF-16 text in writeMsgFmtW. "%n"
// writes nothing anywhere; an unknown directive is written as it stands.
ZEBLOG_API void writeMsgFmt(const char16_t *level, const char16_t *tag, const char *format, ...);
ZEBLOG_API void writeMsgFmtW(const char16_t *level, const char16_t *tag, const char16_t *format,
                             ...);

// Whether a line of that level would be written now: logging is on, the level passes, a log
// file is configured and the host is not quitting.
ZEBLOG_API bool canWrite(const char16_t *level);

// The log file is [files]/log of the host configuration. The process may give it another file
// name in the same folder (a bare name: no folder part, not "." or ".."), and a product name
// that files it in a subfolder of that name. Null or empty goes back to the configured one.
// False, and nothing changed, for a name that is refused. The file's folder is made (0700) when
// it is missing; its parent must exist.
ZEBLOG_API bool explicitDefineLogName(const char16_t *name);
ZEBLOG_API bool explicitDefineProductNameForLogPath(const char16_t *productName);
// 0 writes lines to the log file (the default), 1 drops every line. False for any other mode.
ZEBLOG_API bool explicitDefineLogMode(int mode);
// 0 writes every level (the default), 1 only "Error" lines. False for any other level.
ZEBLOG_API bool explicitDefineLogLevel(int level);
// The full path of the file lines go to now, in UTF-16 units without the terminator; 0 when no
// log file is configured. The path is copied, NUL-terminated, only when buffer holds it and the
// terminator (capacity in units), so a caller may ask for the length first.
ZEBLOG_API int getZebLogSavePath(char16_t *buffer, int capacity);
// The host is shutting down: every later line of the process is dropped.
ZEBLOG_API void onAboutToQuit();
}
