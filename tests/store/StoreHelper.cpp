// A second process for the store tests. Each mode takes a named object or writes files the way
// another host process would, says "ready" on its standard output once it holds what it took,
// and then waits to be killed or for its time to run out.
#include "StoreTestData.h"
#include "store/KPallexModuleIdListData.h"
#include "store/KPallexMutex.h"
#include "store/KPallexPublicData.h"

#include <platform/NamedMutex.h>
#include <vodizod/vodizod.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

void ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

int holdFor(int ms)
{
    ready();
    QThread::msleep(static_cast<unsigned long>(ms));
    return 0;
}

// Saves and replaces new versions for ever; killed at a random moment by the test.
int saveLoop()
{
    KPallexPublicData store(QString(), storetest::kProject);
    for (qint64 version = 1;; ++version) {
        KPallexError error;
        if (!store.setNewData(version, 2, storetest::documentOfVersion(version),
                              storetest::fileKey(), storetest::fileIv(), DataFileKind::Config,
                              &error) ||
            !store.replaceData(&error, DataFileKind::Config)) {
            std::fprintf(stderr, "save or replace failed: %d\n", error.code());
            return 2;
        }
        if (version == 1)
            ready();
    }
}

// Saves once, then again with files limited to fewer bytes than the second document needs, as a
// full disk would: the second save must fail with an error, and the first file must stay.
int saveOverFileLimit(qint64 limit)
{
    KPallexPublicData store(QString(), storetest::kProject);
    KPallexError error;
    if (!store.setNewData(1, 2, "small", storetest::fileKey(), storetest::fileIv(),
                          DataFileKind::Config, &error))
        return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileLimit{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &fileLimit) != 0)
        return 3;
    const QByteArray big(int(limit) * 4, 'x');
    if (store.setNewData(2, 2, big, storetest::fileKey(), storetest::fileIv(), DataFileKind::Config,
                         &error))
        return 4;
    std::printf("%d\n", error.code());
    return store.newDataVersion() == 1 && store.data() == "small" ? 0 : 5;
}

int writeIds(const QStringList &args)
{
    KPallexModuleIdListData store(args.value(0), storetest::kProject);
    const QVariantMap filters =
        QJsonDocument::fromJson(args.value(2).toUtf8()).object().toVariantMap();
    QList<qulonglong> ids;
    for (const QString &id : args.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(id.toULongLong());
    KPallexError error;
    return store.setIdsData(filters, ids, args.value(1).toLongLong(), 3600, &error) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    KCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const int ms = args.value(2).toInt();

    if (mode == QLatin1String("save-loop"))
        return saveLoop();
    if (mode == QLatin1String("save-over-file-limit"))
        return saveOverFileLimit(args.value(1).toLongLong());
    if (mode == QLatin1String("write-ids"))
        return writeIds(args.mid(1));
    if (mode == QLatin1String("try-project-mutex"))
        return KPallexMutex(args.value(1)).tryLock(0) ? 0 : 1;
    if (mode == QLatin1String("hold-project-mutex")) {
        KPallexMutex mutex(args.value(1));
        return mutex.tryLock(kplatform::kWaitInfinite) ? holdFor(ms) : 1;
    }
    if (mode == QLatin1String("hold-file-mutex")) {
        FileMutex mutex(args.value(1).toLongLong());
        return mutex.handle().tryLock(kplatform::kWaitInfinite) ? holdFor(ms) : 1;
    }
    if (mode == QLatin1String("hold-semaphore")) {
        kplatform::NamedSemaphore semaphore(args.value(1).toStdString(), 1);
        return semaphore.acquire(kplatform::kWaitInfinite) ? holdFor(ms) : 1;
    }
    if (mode == QLatin1String("hold-settings-lock")) {
        QLockFile lock(args.value(1));
        return lock.lock() ? holdFor(ms) : 1;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 64;
}
