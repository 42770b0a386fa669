// Qt and glibc are not built for ThreadSanitizer: Qt's mutexes are futexes and its implicitly
// shared data counts references with atomics the tool cannot see, and glibc's time zone state
// has a lock of its own. Reports that pass through them are not races of the module.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:tzset_internal\n";
}
