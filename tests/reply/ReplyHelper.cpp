// Another host process serving the same project: it starts the project's reply over the shared
// settings store and lock folder it inherits, says "ready <requesting>" once the start is
// through, and then either runs until it is killed ("hold") or runs its event loop for a while
// and says "ran <requesting>" ("race <ms>").
#include "ReplyTestSupport.h"

#include <vodizod/vodizod.h>

#include <QTimer>

#include <cstdio>

namespace {

void say(const char *what, bool requesting)
{
    std::printf("%s %d\n", what, requesting ? 1 : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    KCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    const auto config = QSharedPointer<KPallexConfig>::create(settings.toWeakRef());
    // Holds the run in flight, as a service that has not answered yet.
    const auto network = QSharedPointer<kpallex::test::FakeNetworkManager>::create();
    KPallexReply reply(replytest::projectItem(), QWeakPointer<INetworkManager>(network),
                       config.toWeakRef(), settings.toWeakRef(), nullptr);
    reply.start();
    say("ready", reply.isRequesting());
    if (arguments[1] == QLatin1String("hold"))
        return app.exec();
    if (arguments[1] != QLatin1String("race") || arguments.size() < 3)
        return 2;
    QTimer::singleShot(arguments[2].toInt(), &app, &QCoreApplication::quit);
    app.exec();
    say("ran", reply.isRequesting());
    return 0;
}
