#pragma once
// A project's reply as the tests drive it: its own office home under the test root, the real
// shared state in the test root's settings store, a clock the test moves, and a stand-in for
// "another process" on the project mutex (a second lock object on the same name conflicts like
// one).
#include "../requester/FakeNetworkManager.h"
#include "TestEnvironment.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReply.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexMutex.h"
#include "store/KPallexPublicData.h"

#include <platform/SettingsWrite.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSharedPointer>

#include <memory>

namespace replytest {

constexpr qint64 kProjectId = 60;
constexpr qint64 kInterval = 3600;
inline const QString kFileKey = QStringLiteral("0123456789abcdef");
inline const QString kIv = QStringLiteral("fedcba9876543210");

inline KPallexItem projectItem(qint64 interval = kInterval)
{
    return KPallexItem(kProjectId, interval, QStringLiteral("skv0000000"),
                       QStringLiteral("skv1111111"), QStringLiteral("responsekey00000"),
                       QStringLiteral("responsekey11111"), kFileKey, kIv,
                       QStringLiteral("application/x-protobuf"));
}

inline QString projectMutexName()
{
    return KPallexUtils::projectMutexName().arg(kProjectId);
}

// Every test keeps its files under its own root; helper processes read the same host file.
inline void useOwnOfficeHome(const QStringList &moreHostConfig = {})
{
    kpallex::test::writeHostConfig(QStringList{QStringLiteral("dirs/officeHome=") +
                                               kpallex::test::root() + QStringLiteral("/office")} +
                                   moreHostConfig);
}

inline QString directoryOf(DataFileKind kind)
{
    switch (kind) {
    case DataFileKind::Config:
        return KPallexUtils::dataDir();
    case DataFileKind::UiLanguagePack:
        return KPallexUtils::langDir();
    case DataFileKind::DefaultLanguagePack:
        return KPallexUtils::defaultLangDir();
    }
    return QString();
}

// Writes document at version as the new file of one of the project's stores and, when current
// is set, moves it over the current file.
inline bool writeData(DataFileKind kind, qint64 version, bool current, int format = 2,
                      const QByteArray &document = QByteArray("stored document"))
{
    KPallexPublicData store(directoryOf(kind), static_cast<int>(kProjectId));
    KPallexError error;
    return store.setNewData(version, format, document, kFileKey.toLatin1(), kIv.toLatin1(), kind,
                            &error) &&
           (!current || store.replaceData(&error, kind));
}

// Leaves the project's current data file at version, holding document in the protocol mode.
inline bool writeCurrentData(qint64 version, int format = 2,
                             const QByteArray &document = QByteArray("stored document"))
{
    return writeData(DataFileKind::Config, version, true, format, document);
}

// Changes the last byte of a file, as damage on disk would: the file keeps its size and header.
inline bool spoilLastByte(const QString &path)
{
    QFile file(path);
    char last = 0;
    return file.open(QIODevice::ReadWrite) && file.seek(file.size() - 1) && file.getChar(&last) &&
           file.seek(file.size() - 1) && file.putChar(char(last ^ 0x5a));
}

// The stored form of a time: local, whole seconds.
inline QDateTime atSecond(qint64 msSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(msSinceEpoch / 1000);
}

class ReplyHarness
{
public:
    explicit ReplyHarness(const QStringList &moreHostConfig = {})
    {
        useOwnOfficeHome(moreHostConfig);
        settings = KPallexConfig::createSettingsStore();
        config = QSharedPointer<KPallexConfig>::create(settings.toWeakRef());
    }

    // A reply over the shared state in the settings store, on the harness's clock.
    std::unique_ptr<KPallexReply> makeReply(qint64 interval = kInterval)
    {
        auto reply = makeSharedStateReply(interval);
        reply->setClock([this] { return nowMs; });
        return reply;
    }

    // The same on the system clock.
    std::unique_ptr<KPallexReply> makeSharedStateReply(qint64 interval = kInterval)
    {
        return std::make_unique<KPallexReply>(
            projectItem(interval), QWeakPointer<INetworkManager>(network), config.toWeakRef(),
            settings.toWeakRef(),
            [this](qint64, bool hasData) { finishedWith.push_back(hasData); });
    }

    // Stores the next request time the way every process writes it.
    void storeNextRequestTime(const QDateTime &next)
    {
        const QString project = QString::number(kProjectId);
        const QString notify = KPallexUtils::isLangPackMode() ? QStringLiteral("notify_lang")
                                                              : QStringLiteral("notify");
        // Through the settings layer, as every process writes the shared state: its lock
        // orders the write before a change watch reads it on another thread.
        settings->beginGroup(project);
        settings->beginGroup(notify);
        kplatform::writeSettingsValue(
            *settings, notify,
            QStringList{next.toString(Qt::TextDate), QStringLiteral("0"), QStringLiteral("0")});
        settings->endGroup();
        settings->endGroup();
    }

    // The project's filter map as every process stores it.
    void storeFilters(const QVariantMap &filters)
    {
        kplatform::writeSettingsValue(*settings,
                                      QString::number(kProjectId) + QLatin1Char('/') +
                                          (KPallexUtils::isLangPackMode()
                                               ? QStringLiteral("filters_lang")
                                               : QStringLiteral("filters")),
                                      filters);
    }

    // Keeps every request in flight: the tests look at runs before they end.
    QSharedPointer<kpallex::test::FakeNetworkManager> network =
        QSharedPointer<kpallex::test::FakeNetworkManager>::create();
    QSharedPointer<QSettings> settings;
    QSharedPointer<KPallexConfig> config;
    std::vector<bool> finishedWith;
    // A whole second, so that stored times and the clock agree to the millisecond.
    qint64 nowMs = 1798000000000;
};

} // namespace replytest
