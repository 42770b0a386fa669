// Another host process on the same machine as the test: it watches a project's shared state or
// writes to the store, as the test asks.
//   watch               prints "ready", then "signal" for every change of project 60's key,
//                       until its standard input ends
//   save SECS VERSION   stores a cycle's end for project 60 (next time, version, new stamp)
//   save-many COUNT     stores COUNT cycle ends for project 60 one after the other, as fast as
//                       it can
//   save-lang SECS VERSION LANGVERSION LANGCHANGED
//                       the same in language-pack mode, the default language pack in use
//   rewrite             writes project 60's state again as it is stored, as a failed run does
//                       that stores the next time another process stored a moment before
//   outside             writes project 60's filters and flow-control time, project 61's state
//                       and a value beside the project: nothing inside project 60's key
#include "XprocessChecks.h"
#include "foundation/KPallexConfig.h"
#include "xprocess/KICNotifyDispatcher.h"
#include "xprocess/KPallexProcessNotify.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace xprocess::test;

namespace {

int watch()
{
    KIC::NotifyDispatcher dispatcher;
    auto notifier = std::make_shared<KIC::BroadcastNotifier>(
        notifyKey(),
        [] {
            std::printf("signal\n");
            std::fflush(stdout);
            return true;
        },
        nullptr);
    if (!notifier->isValid() || dispatcher.addNotifier(notifier) != KIC::kAdded)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() >= 2 && args.at(1) == QLatin1String("watch"))
        return watch();

    const QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    if (args.size() >= 4 && args.at(1) == QLatin1String("save")) {
        RecordingReply reply;
        KPallexProcessNotify notify(&reply, settings);
        notify.saveVersions(args.at(2).toLongLong(), args.at(3).toLongLong(), false, false, -1,
                            false);
        return 0;
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("save-many")) {
        RecordingReply reply;
        KPallexProcessNotify notify(&reply, settings);
        const int count = args.at(2).toInt();
        for (int i = 1; i <= count; ++i)
            notify.saveVersions(600, i, false, false, -1, false);
        return 0;
    }
    if (args.size() >= 6 && args.at(1) == QLatin1String("save-lang")) {
        RecordingReply reply;
        KPallexProcessNotify notify(&reply, settings);
        notify.saveVersions(args.at(2).toLongLong(), args.at(3).toLongLong(), false, true,
                            args.at(4).toLongLong(), args.at(5) == QLatin1String("true"));
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("rewrite")) {
        RecordingReply reply;
        KPallexProcessNotify notify(&reply, settings);
        notify.writeState();
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("outside")) {
        RecordingReply reply;
        KPallexProcessNotify notify(&reply, settings);
        notify.setFilters({{QStringLiteral("cid"), QStringLiteral("7")}});
        notify.addFilter(QStringLiteral("user_id"), QStringLiteral("42"));
        notify.markFlowControlTime(kProject);
        RecordingReply other(kProject + 1);
        KPallexProcessNotify otherNotify(&other, settings);
        otherNotify.saveVersions(100, 9, false, false, -1, false);
        settings->setValue(QStringLiteral("besideTheProjects"), QStringLiteral("value"));
        settings->sync();
        return 0;
    }
    return 1;
}
