/*
 * Gives the multi-process tests a local machine to run host processes on, and several independent
 * ways to learn which version a host has reached. A published document carries its version as a
 * number and as a marker text. The number comes back through a host's events, and the marker
 * through the decrypted data file. Log lines, shared state and the service's request list supply
 * the remaining evidence. A test calls startMachine first, then publishes and starts hosts,
 * because the helpers work through the one m_machine.
 */
#include "MultiProcessSupport.h"

#include "OrreryServiceProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QtEndian>

#include <cstdio>

namespace multiprocess {
namespace {

// The length fields read from the header count what follows these bytes, not the header itself.
constexpr int kHeaderSize = 32;

// readStoredFile searches for this same form with a regular expression, so the two must change
// together. Version 2 gives "doc-version-2-end".
QString versionMarker(qint64 version)
{
    return QStringLiteral("doc-version-%1-end").arg(version);
}

// The data-file key of the provisioning file that host.ini names.
QByteArray provisionedFileKey()
{
    // The variable is read from the test process's own environment, so it must be set there before
    // a stored file is read.
    const QSettings host(
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("KPALLEX_HOST_CONFIG")),
        QSettings::IniFormat);
    const QSettings keys(host.value(QStringLiteral("files/provisioning")).toString(),
                         QSettings::IniFormat);
    // The characters of the text are themselves the key bytes; nothing is decoded from hex here.
    // opensslDecrypt turns them into the hex that the command line takes.
    return keys.value(QStringLiteral("keys/fileKey")).toString().toLatin1();
}

// AES-128-CBC with PKCS #7 padding, decrypted by openssl; false when openssl refuses it.
bool opensslDecrypt(const QByteArray &ciphertext, const QByteArray &key, const QByteArray &iv,
                    QByteArray *plain)
{
    QProcess openssl;
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"),
                   QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(iv.toHex())});
    // False here also covers a machine on which openssl cannot be started.
    if (!openssl.waitForStarted(10000))
        return false;
    openssl.write(ciphertext);
    // Openssl handles the final padded block only at end of input. With the channel left open it
    // would go on waiting until the timeout below.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000))
        return false;
    *plain = openssl.readAllStandardOutput();
    // The exit code means something only after a normal exit, so both are tested. By now *plain
    // has been overwritten even if the result is false.
    return openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

} // namespace

QByteArray documentText(qint64 version, int paddingBytes)
{
    const QByteArray number = QByteArray::number(version);
    QByteArray values = "fields { key: \"version\" value { number_value: " + number +
                        " } } fields { key: \"marker\" value { string_value: \"" +
                        versionMarker(version).toLatin1() + "\" } }";
    // The padding joins the same module's values as one more field, so version and marker stay as
    // they are.
    if (paddingBytes > 0)
        values += " fields { key: \"padding\" value { string_value: \"" +
                  QByteArray(paddingBytes, 'p') + "\" } }";
    return "content { mg_id: 10 mg_name: \"main\" modules { id: 101 name: \"release\" "
           "effective_time: 1000 expire_time: 4102444800 value { " +
           values + " } } }";
}

// Missing objects turn into empty ones on the way down, so an event without data ends at -1
// without a check of its own. A version sent as text also gives -1, since only a JSON number
// counts.
qint64 contentVersion(const QJsonObject &event)
{
    const QJsonValue version = event.value(QLatin1String("data")).toObject().value("version");
    return version.isDouble() ? qint64(version.toDouble()) : -1;
}

// Runs while m_machine still exists, so its log and the service's list can still be read. A
// passing test prints nothing.
void MultiProcessTest::TearDown()
{
    if (!HasFailure())
        return;
    std::string shown = "the module's log:\n";
    for (const ModuleLogLine &line : m_machine.moduleLog())
        shown += std::to_string(line.pid) + ' ' + line.message.toStdString() + '\n';
    shown += "the service's requests:\n";
    for (const QJsonObject &entry : m_machine.service().log()) {
        shown += std::to_string(entry.value("seq").toInt()) + ' ' +
                 entry.value("kind").toString().toStdString() + ' ' +
                 entry.value("path").toString().toStdString() + ' ' +
                 std::to_string(entry.value("status").toInt()) + ' ' +
                 entry.value("note").toString().toStdString() + ' ' +
                 entry.value("fault").toString().toStdString() + '\n';
    }
    std::fputs(shown.c_str(), stderr);
}

// A failed ASSERT leaves only this method; a caller that must stop too has to check for the fatal
// failure itself.
void MultiProcessTest::startMachine(qint64 intervalSecs)
{
    EndToEndMachine::Options options;
    options.requestIntervalSecs = intervalSecs;
    options.randomIntervalSecs = intervalSecs;
    ASSERT_TRUE(m_machine.start(options));
}

bool MultiProcessTest::publish(qint64 version, int paddingBytes)
{
    return kpallex::test::publishVersion(m_machine.publishedDir(), kProject, version,
                                         documentText(version, paddingBytes));
}

bool MultiProcessTest::planFault(const QString &kind, const QString &fault, QJsonObject settings)
{
    // The inserts replace any "kind", "fault" or "path" the caller put in its settings.
    settings.insert(QStringLiteral("kind"), kind);
    settings.insert(QStringLiteral("fault"), fault);
    // Project 128 runs in every host too: only this project's requests are spoilt.
    settings.insert(QStringLiteral("path"), QStringLiteral("/api/v3/project/%1/*").arg(kProject));
    return m_machine.service().plan(settings);
}

// A failed start is recorded as a test failure, yet the object is still returned, so callers never
// get a null pointer.
std::unique_ptr<HostProcess> MultiProcessTest::startHost(const QStringList &more)
{
    auto host = std::make_unique<HostProcess>();
    // A watch asked for before the module started would be dropped.
    EXPECT_TRUE(
        host->start(QStringList{QStringLiteral("init"), QStringLiteral("watch 60 101")} + more));
    return host;
}

// The wait comes first, because the answer and the log are only worth comparing once the
// notification has arrived. A host already told of a newer version passes the wait but fails the
// comparisons.
void MultiProcessTest::expectToldOfVersion(HostProcess &host, qint64 version)
{
    EXPECT_TRUE(waitForVersion(host, version)) << "host " << host.pid();
    EXPECT_EQ(contentVersion(askData(host)), version) << "host " << host.pid();
    EXPECT_EQ(lastDispatchedVersion(host.pid()), version) << "host " << host.pid();
}

bool MultiProcessTest::waitForVersion(HostProcess &host, qint64 version, int timeoutMs)
{
    return kpallex::test::waitUntil(
               [&] {
                   // Past events count too, so a version announced before the call succeeds at
                   // once.
                   for (const QJsonObject &event :
                        host.events(QStringLiteral("notify"), kProject)) {
                       if (event.value(QLatin1String("module")).toInt() == kModule &&
                           contentVersion(event) == version)
                           return true;
                   }
                   // A host that has ended stops the wait early, and the isRunning test after it
                   // turns that into false, even if the version had arrived.
                   return !host.isRunning();
               },
               timeoutMs) &&
           host.isRunning();
}

// The proof is the module's log line for the released mutex, so the host itself is not asked
// anything.
bool MultiProcessTest::waitForRunEnd(const HostProcess &host, int count, int timeoutMs) const
{
    return m_machine.waitForLog(host.pid(), kProject,
                                QStringLiteral("KPallexReply::releaseProcessMutex"),
                                QStringLiteral("mutex unlocked"), count, timeoutMs);
}

QJsonObject MultiProcessTest::askData(HostProcess &host)
{
    // Counted before the command is sent, so an older answer is not taken for the new one: with
    // two answers present, the third is awaited.
    const int asked = host.events(QStringLiteral("data"), kProject).size();
    host.send(QStringLiteral("get 60 101"));
    return host.waitForEvent(QStringLiteral("data"), kProject, asked + 1);
}

// A shorter prefix counts more: "mutex locked" takes in both "mutex locked 0" and "mutex locked
// 1", and an empty one accepts every context.
int MultiProcessTest::logCount(const QString &function, const QString &contextPrefix,
                               qint64 pid) const
{
    return m_machine.moduleLog(pid, kProject, function, contextPrefix).size();
}

// Unlike in logCount, a pid of 0 does not stand for all processes here; the pid must match
// exactly. An unreadable log gives the same empty list as no match.
QList<qint64> MultiProcessTest::logTimesMs(qint64 pid, const QString &function,
                                           const QString &contextPrefix) const
{
    // The log library writes "time<TAB>pid<TAB>level<TAB>tag<TAB>message", the time in UTC
    // ISO form with milliseconds; the module's log reader leaves the time out.
    QList<qint64> times;
    QFile file(m_machine.logFile());
    if (!file.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QList<QByteArray> fields = raw.split('\t');
        // Drops the empty piece after the last newline and a line still being written that lacks
        // fields.
        if (fields.size() < 5 || fields.at(1).toLongLong() != pid)
            continue;
        ModuleLogLine line;
        // A message may contain tabs itself, so everything from the fifth field on is joined
        // again.
        line.message = QString::fromUtf8(fields.mid(4).join('\t'));
        if (line.projectId() == kProject && line.function() == function &&
            line.context().startsWith(contextPrefix))
            times << QDateTime::fromString(QString::fromLatin1(fields.at(0)), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch();
    }
    return times;
}

qint64 MultiProcessTest::logTimeMs(qint64 pid, const QString &function,
                                   const QString &contextPrefix) const
{
    const QList<qint64> times = logTimesMs(pid, function, contextPrefix);
    return times.isEmpty() ? -1 : times.first();
}

QList<qint64> MultiProcessTest::dispatchedVersions(qint64 pid) const
{
    const QString prefix = QStringLiteral("dispatch available data, configVersion:");
    QList<qint64> versions;
    // What follows the prefix must be the bare number: "configVersion:2" gives 2, while other text
    // after it would give 0.
    for (const ModuleLogLine &line :
         m_machine.moduleLog(pid, kProject, QStringLiteral("KPallexReply::dispatch"), prefix))
        versions << line.context().mid(prefix.size()).toLongLong();
    return versions;
}

qint64 MultiProcessTest::lastDispatchedVersion(qint64 pid) const
{
    const QList<qint64> versions = dispatchedVersions(pid);
    return versions.isEmpty() ? -1 : versions.last();
}

QString MultiProcessTest::currentFilePath() const
{
    // The current file is the one with the "old" prefix. The directory must end in a separator, as
    // none is added.
    return m_machine.dataDir() + QStringLiteral("old_v3_%1").arg(kProject);
}

QString MultiProcessTest::newFilePath() const
{
    return m_machine.dataDir() + QStringLiteral("new_v3_%1").arg(kProject);
}

// Checks run from the outside in and stop at the first fault. A file that is not intact may
// therefore still have exists and headerVersion filled in.
StoredFile MultiProcessTest::readStoredFile(const QString &path) const
{
    StoredFile stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return stored;
    stored.exists = true;
    const QByteArray bytes = file.readAll();
    // Must precede the reads at fixed offsets below, which would otherwise run past the buffer.
    if (bytes.size() < kHeaderSize) {
        stored.fault = QStringLiteral("shorter than its header");
        return stored;
    }
    const auto *header = reinterpret_cast<const uchar *>(bytes.constData());
    stored.headerVersion = qFromLittleEndian<qint64>(header + 8);
    // Held in 64 bits so that the sum of the three 32-bit lengths cannot wrap and match the file
    // size by accident.
    const quint64 md5Length = qFromLittleEndian<quint32>(header + 16);
    const quint64 reserved = qFromLittleEndian<quint32>(header + 20);
    const quint64 payloadLength = qFromLittleEndian<quint32>(header + 24);
    // With a 32-byte MD5 text, nothing reserved and a payload of 48, the file must have 32 + 32 +
    // 0 + 48 = 112 bytes. Equality also keeps the int conversions below within the file's size.
    if (quint64(bytes.size()) != kHeaderSize + md5Length + reserved + payloadLength) {
        stored.fault = QStringLiteral("size %1 does not fit its header").arg(bytes.size());
        return stored;
    }
    const QByteArray md5Text = bytes.mid(kHeaderSize, int(md5Length));
    const QByteArray payload = bytes.mid(int(kHeaderSize + md5Length + reserved));
    // The sum covers the payload as stored, still encrypted, so it is checked before decryption.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex() != md5Text.toLower()) {
        stored.fault = QStringLiteral("MD5 of the payload differs");
        return stored;
    }
    QByteArray plain;
    if (!opensslDecrypt(payload, provisionedFileKey(), m_machine.iv(), &plain)) {
        stored.fault = QStringLiteral("does not decrypt");
        return stored;
    }
    // Set before the marker is looked for: a file that decrypts but holds no marker is intact with
    // contentVersion -1.
    stored.intact = true;
    const QRegularExpressionMatch marker =
        QRegularExpression(QStringLiteral("doc-version-(\\d+)-end"))
            .match(QString::fromLatin1(plain));
    if (marker.hasMatch())
        stored.contentVersion = marker.captured(1).toLongLong();
    return stored;
}

qint64 MultiProcessTest::sharedConfigVersion() const
{
    const QStringList state = m_machine.sharedState(kProject);
    // The state list holds the next request time first and the config version second.
    return state.size() > 1 ? state.at(1).toLongLong() : -1;
}

QString MultiProcessTest::sharedNextTime() const
{
    const QStringList state = m_machine.sharedState(kProject);
    return state.isEmpty() ? QString() : state.first();
}

// Callers that take the first entry as the start of a run must check for an empty list beforehand.
QList<QJsonObject> MultiProcessTest::probesSince(qint64 sinceSeq) const
{
    QList<QJsonObject> probes;
    for (const QJsonObject &entry : m_machine.requestsOf(kProject, sinceSeq)) {
        if (entry.value(QLatin1String("kind")).toString() == QLatin1String("probe"))
            probes << entry;
    }
    return probes;
}

} // namespace multiprocess
