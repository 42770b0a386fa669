#pragma once
// Helpers shared by the foundation tests: settings, host configuration, log lines and the
// libraries mapped into this process.
#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kpallex::test {

// Values under the module's settings group, written and synced to the store's file.
void writeSettings(const QVariantMap &values);

// One line of the host's log file: time, process id, level, tag, message.
struct LogLine
{
    QString level;
    QString tag;
    QString message;
};
// The log file this process names in its host configuration.
QString logFilePath();
QList<LogLine> readLogLines();
// The whole log file, for checks that something never appears.
QByteArray readLogText();

// Whether a mapped file of this process has the given path suffix ("/libzeblog64.so").
bool isMapped(const QString &pathSuffix);

// Some values are fixed for the life of a process on first use. Their tests run each in a
// process of its own (every test case is its own ctest entry); run all at once in one process,
// every case after the first is skipped rather than failed.
bool isFirstTestOfProcess();

// The 32-character access code the foundation tests provision.
QString testAccessCode();

} // namespace kpallex::test

#define KPALLEX_REQUIRE_OWN_PROCESS()                                                              \
    do {                                                                                           \
        if (!kpallex::test::isFirstTestOfProcess())                                                \
            GTEST_SKIP() << "needs a process of its own: run it through ctest";                    \
    } while (false)
