#pragma once
// Every test process runs in a folder of its own: the settings store, the lock folder and the
// host configuration all live under $KPALLEX_TEST_ROOT. A child process started by a test
// inherits that root, so parent and child share one "machine".
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kpallex::test {

// The test root of this process (and of its children).
QString root();
// A fresh empty folder under the root.
QString makeDir(const QString &name);
// Writes the host configuration the host libraries read ($KPALLEX_HOST_CONFIG), e.g.
// {"switches/KPallexConfigLoad=true", "info/version=12.1.0.1"}. The host reads the file at every
// call; what the module caches once per process stays as it first read it.
void writeHostConfig(const QStringList &keyEqualsValue);
// Writes a provisioning file readable by its owner only, with generated keys, and names it in
// the host configuration lines returned (append them to writeHostConfig's list).
QStringList writeProvisioning(const QString &accessCode = QString());
// Runs a program to its end; returns its exit code (-1 when it did not start or was killed).
int runProcess(const QString &program, const QStringList &arguments, QByteArray *stdOut = nullptr,
               int timeoutMs = 60000, const QByteArray &stdIn = QByteArray());

// The whole of a file, or nothing when it cannot be read.
QByteArray fileContents(const QString &path);
// Replaces what a file holds; false when it cannot be written whole.
bool writeFileContents(const QString &path, const QByteArray &contents);

QString hostDir();
QString moduleDir();
QString sourceDir();
QString binaryDir();

} // namespace kpallex::test
