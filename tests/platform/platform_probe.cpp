// A second process for the platform tests. It runs in the parent's test root (inherited
// environment), so it shares the settings store and the lock folder with the test.
//   registry-write-table | registry-check-table      the shared table of values
//   settings-write GROUP                             values written through QSettings itself
//   settings-rewrite-unnoticed GROUP KEY VALUE       the same for one value of the same length,
//                                                    the file's size and time left as they were
//   settings-write-limited LIMIT GROUP KEY LENGTH    writes a value of LENGTH letters the way
//                                                    the module does, files limited to LIMIT
//                                                    bytes; prints the answer
//   registry-read PATH NAME                          prints the value's type and data
//   registry-write-many PATH PREFIX COUNT            writes PREFIX0 .. PREFIX<COUNT-1>
//   registry-write-forever PATH PREFIX               writes PREFIX0 .. PREFIX49 over and over,
//                                                    10 to 50 ms apart, until it is killed
//                                                    or its input ends
//   qt-add-values GROUP PREFIX COUNT                 adds PREFIX0 .. PREFIX<COUNT-1> one by one
//                                                    the way a component using Qt does (one
//                                                    settings object, a sync after each); prints
//                                                    "ready" once the object has read the file
//                                                    and starts at a line on stdin
//   settings-write-stalled GROUP KEY                 starts a write the way the module does and
//                                                    stops inside it, the file's lock taken and
//                                                    its temporary file made, until killed
//   hold-settings-lock                               takes the settings file's Qt lock file, as
//                                                    QSettings does to write, until stdin ends
//   hold-mutex NAME MS                               holds the mutex MS ms (negative: until stdin
//                                                    ends)
//   hold-semaphore NAME COUNT MS                     the same with one slot of a semaphore
#include "RegistryCases.h"

#include <platform/NamedMutex.h>
#include <platform/Registry.h>
#include <platform/SettingsWrite.h>

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using kplatform::RegistryHive;
using kplatform::RegistryKey;

namespace {

QSettings moduleSettings()
{
    return {QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura"};
}

int writeTable()
{
    RegistryKey key(RegistryHive::CurrentUser, kpallex::test::kRegistryCasesKey);
    int failures = 0;
    for (const auto &c : kpallex::test::registryCases()) {
        if (!key.write(c.name, c.value)) {
            std::fprintf(stderr, "write failed: %s\n", c.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int checkTable()
{
    const RegistryKey key(RegistryHive::CurrentUser, kpallex::test::kRegistryCasesKey);
    int failures = 0;
    for (const auto &c : kpallex::test::registryCases()) {
        const auto value = key.read(c.name);
        if (!value || *value != c.value) {
            std::fprintf(stderr, "mismatch: %s\n", c.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// What the module itself does with its settings store.
int writeSettings(const char *group)
{
    QSettings settings = moduleSettings();
    settings.beginGroup(QString::fromUtf8(group));
    settings.setValue("qtText", QStringLiteral("from QSettings"));
    settings.setValue("qtBytes", QByteArray("\x00\x01\xfe", 3));
    settings.setValue("qtList", QStringList{"x", "", "z"});
    settings.setValue("qtNumber", 42);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}

// A write that a process which read the file before cannot tell from the file it read: Qt
// knows a file by its size and its time to the millisecond, and looks at them only after it has
// read the file, so a file replaced meanwhile looks like this to the reader.
int rewriteUnnoticed(const char *group, const char *key, const char *value)
{
    QSettings settings = moduleSettings();
    const QByteArray file = QFile::encodeName(settings.fileName());
    struct stat before
    {
    };
    if (::stat(file.constData(), &before) != 0)
        return 1;
    settings.beginGroup(QString::fromUtf8(group));
    settings.setValue(QString::fromUtf8(key), QString::fromUtf8(value));
    settings.endGroup();
    settings.sync();
    struct stat after
    {
    };
    if (settings.status() != QSettings::NoError || ::stat(file.constData(), &after) != 0 ||
        after.st_size != before.st_size)
        return 1;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, file.constData(), times, 0) == 0 ? 0 : 1;
}

// A disk that fills up during the write: a file cannot grow past `limit` bytes, and a write past
// it fails with EFBIG instead of killing the process.
int writeLimited(rlim_t limit, const char *group, const char *key, int length)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return 1;
    // As the module's own store: the organisation's file read as a fallback.
    QSettings settings = moduleSettings();
    settings.beginGroup(QString::fromUtf8(group));
    switch (kplatform::writeSettingsValue(settings, QString::fromUtf8(key),
                                          QString(length, QLatin1Char('v')))) {
    case kplatform::SettingsWrite::Written:
        std::printf("written\n");
        break;
    case kplatform::SettingsWrite::Damaged:
        std::printf("damaged\n");
        break;
    case kplatform::SettingsWrite::Failed:
        std::printf("failed\n");
        break;
    }
    return 0;
}

int writeMany(const char *path, const std::string &prefix, int count)
{
    RegistryKey key(RegistryHive::CurrentUser, path);
    for (int i = 0; i < count; ++i) {
        if (!key.write(prefix + std::to_string(i), kplatform::RegistryValue::fromDword(i)))
            return 1;
    }
    return 0;
}

int readValue(const char *path, const char *name)
{
    const auto value = RegistryKey(RegistryHive::CurrentUser, path).read(name);
    if (!value) {
        std::printf("missing\n");
        return 0;
    }
    std::printf("%d", static_cast<int>(value->type));
    for (const uint8_t byte : value->rawData())
        std::printf(" %02x", byte);
    std::printf("\n");
    return 0;
}

// Tells the parent the object is held, then holds it for `ms` (or until stdin ends).
int hold(int ms)
{
    std::printf("held\n");
    std::fflush(stdout);
    if (ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    return 0;
}

int writeForever(const char *path, const std::string &prefix)
{
    // A test that ends without killing it closes its input: nothing outlives the test, and the
    // process ends between two writes.
    static std::atomic<bool> inputEnded{false};
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        inputEnded = true;
    }).detach();
    RegistryKey key(RegistryHive::CurrentUser, path);
    for (uint32_t i = 0; !inputEnded; ++i) {
        key.write(prefix + std::to_string(i % 50), kplatform::RegistryValue::fromDword(i));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(10 + QRandomGenerator::global()->bounded(40)));
    }
    std::_Exit(0);
}

int addValuesAsQtDoes(const char *group, const char *prefix, int count)
{
    // Qt reads the file when the object is made without its lock file, so a write by anybody in
    // the middle leaves Qt's copy older than the file Qt takes it for, and its next write loses
    // that write. That is Qt's own matter, kept out of this measure.
    QSettings settings = moduleSettings();
    settings.beginGroup(QString::fromUtf8(group));
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::fgetc(stdin) == EOF)
        return 1;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        settings.setValue(QString::fromUtf8(prefix) + QString::number(i), i);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            ++failures;
        std::this_thread::sleep_for(
            std::chrono::microseconds(QRandomGenerator::global()->bounded(3000)));
    }
    return failures == 0 ? 0 : 1;
}

int writeStalled(const char *group, const char *key)
{
    QSettings settings = moduleSettings();
    settings.beginGroup(QString::fromUtf8(group));
    kplatform::writeSettings(settings, [&](QSettings &file) {
        file.setValue(QString::fromUtf8(key), QStringLiteral("stalled"));
        hold(-1);
        std::abort(); // the write must never end: the test kills the process first
    });
    return 1;
}

int holdSettingsLock()
{
    QLockFile lock(moduleSettings().fileName() + QStringLiteral(".lock"));
    if (!lock.lock())
        return 2;
    return hold(-1);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "registry-write-table")
        return writeTable();
    if (command == "registry-check-table")
        return checkTable();
    if (command == "settings-write" && argc == 3)
        return writeSettings(argv[2]);
    if (command == "settings-rewrite-unnoticed" && argc == 5)
        return rewriteUnnoticed(argv[2], argv[3], argv[4]);
    if (command == "settings-write-limited" && argc == 6)
        return writeLimited(std::strtoull(argv[2], nullptr, 10), argv[3], argv[4],
                            std::atoi(argv[5]));
    if (command == "registry-write-many" && argc == 5)
        return writeMany(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "registry-write-forever" && argc == 4)
        return writeForever(argv[2], argv[3]);
    if (command == "qt-add-values" && argc == 5)
        return addValuesAsQtDoes(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "settings-write-stalled" && argc == 4)
        return writeStalled(argv[2], argv[3]);
    if (command == "hold-settings-lock" && argc == 2)
        return holdSettingsLock();
    if (command == "registry-read" && argc == 4)
        return readValue(argv[2], argv[3]);
    if (command == "hold-mutex" && argc == 4) {
        kplatform::NamedMutex mutex(argv[2]);
        if (!mutex.tryLock(0))
            return 2;
        return hold(std::atoi(argv[3]));
    }
    if (command == "hold-semaphore" && argc == 5) {
        kplatform::NamedSemaphore semaphore(argv[2], std::atoi(argv[3]));
        if (!semaphore.acquire(0))
            return 2;
        return hold(std::atoi(argv[4]));
    }
    std::fprintf(stderr, "unknown command\n");
    return 64;
}
