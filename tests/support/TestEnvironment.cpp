#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

namespace kpallex::test {

QString root()
{
    return qEnvironmentVariable("KPALLEX_TEST_ROOT");
}

QString makeDir(const QString &name)
{
    const QString path = root() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void writeHostConfig(const QStringList &keyEqualsValue)
{
    QFile file(qEnvironmentVariable("KPALLEX_HOST_CONFIG"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Grouped as QSettings reads INI: "group/key=value" lines become [group] sections.
    QMap<QString, QStringList> groups;
    for (const QString &line : keyEqualsValue) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq);
        const int slash = key.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QStringLiteral("General") : key.left(slash);
        const QString rest = slash < 0 ? key : key.mid(slash + 1);
        groups[group].append(rest + QLatin1Char('=') + line.mid(eq + 1));
    }
    QTextStream out(&file);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        out << '[' << it.key() << "]\n";
        for (const QString &line : it.value())
            out << line << '\n';
    }
}

namespace {

QString randomText(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]));
    return text;
}

} // namespace

QStringList writeProvisioning(const QString &accessCode)
{
    const QString path = root() + QStringLiteral("/provisioning.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QTextStream out(&file);
    out << "[keys]\n";
    out << "skv=" << randomText(10) << '\n';
    out << "skvTest=" << randomText(10) << '\n';
    out << "responseKey=" << randomText(16) << '\n';
    out << "responseKeyTest=" << randomText(16) << '\n';
    out << "fileKey=" << randomText(16) << '\n';
    out << "iv=" << randomText(16) << '\n';
    out << "[test]\n";
    out << "accessCode=" << (accessCode.isEmpty() ? randomText(32) : accessCode) << '\n';
    out.flush();
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {QStringLiteral("files/provisioning=") + path};
}

int runProcess(const QString &program, const QStringList &arguments, QByteArray *stdOut,
               int timeoutMs, const QByteArray &stdIn)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!stdIn.isEmpty())
        process.write(stdIn);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (stdOut)
        *stdOut = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileContents(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

QString hostDir()
{
    return QStringLiteral(KPALLEX_TEST_HOST_DIR);
}
QString moduleDir()
{
    return QStringLiteral(KPALLEX_TEST_MODULE_DIR);
}
QString sourceDir()
{
    return QStringLiteral(KPALLEX_TEST_SOURCE_DIR);
}
QString binaryDir()
{
    return QStringLiteral(KPALLEX_TEST_BINARY_DIR);
}

} // namespace kpallex::test
