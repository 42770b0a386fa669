// Qt is not built for ThreadSanitizer. Every QSettings object of a process shares one cache of
// the file's values, guarded by a Qt mutex the tool cannot see, so a registry watch re-reading
// the subtree on a pool thread looks as if it raced the worker's writes of the same values.
// Reports that pass through Qt's own code, or through the watch's re-read of the settings
// file, are not races of the module; glibc's time-zone state has a lock of its own.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:readSubtree\n"
           "race:tzset_internal\n";
}
