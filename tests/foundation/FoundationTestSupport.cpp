#include "FoundationTestSupport.h"

#include "TestEnvironment.h"
#include "foundation/KPallexConfig.h"

#include <QFile>
#include <QTextStream>

#include <atomic>

namespace kpallex::test {

void writeSettings(const QVariantMap &values)
{
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
    store->sync();
}

QString logFilePath()
{
    return root() + QStringLiteral("/zeb.log");
}

QByteArray readLogText()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QList<LogLine> readLogLines()
{
    QList<LogLine> lines;
    const QList<QByteArray> raw = readLogText().split('\n');
    for (const QByteArray &line : raw) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        // time, pid, level, tag, message; the message may hold tabs of its own.
        const QStringList fields = text.split(QLatin1Char('\t'));
        if (fields.size() < 5) {
            lines.append({QString(), QString(), text});
            continue;
        }
        lines.append({fields.at(2), fields.at(3), fields.mid(4).join(QLatin1Char('\t'))});
    }
    return lines;
}

bool isMapped(const QString &pathSuffix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (QString::fromLocal8Bit(line).trimmed().endsWith(pathSuffix))
            return true;
    }
    return false;
}

bool isFirstTestOfProcess()
{
    static std::atomic<int> tests{0};
    return tests.fetch_add(1) == 0;
}

QString testAccessCode()
{
    return QStringLiteral("Tq7ZkV2mW9xR4bN8cL1pY6sH3dF0gJ5a");
}

} // namespace kpallex::test
