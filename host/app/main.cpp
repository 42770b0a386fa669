// kpallex-host: one office-suite process as far as the module can tell. It creates the host's
// application object, loads the module from its versioned folder and runs commands, one per
// line, from standard input (or --script FILE), printing one JSON object per line per event
// (with --timestamps each carries its time, to be laid beside the service's request log).
#include "CommandInput.h"
#include "HostModule.h"
#include "HostSession.h"

#include <vodizod/vodizod.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    const QJsonObject event{{QStringLiteral("event"), QStringLiteral("error")},
                            {QStringLiteral("text"), text}};
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    KCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString script;
    bool timestamped = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--timestamps"))
            timestamped = true;
        else if (args.at(i) == QLatin1String("--script") && i + 1 < args.size() && script.isEmpty())
            script = args.at(++i);
        else
            return fail(QStringLiteral(
                "usage: kpallex-host [--timestamps] [--script FILE] (commands on stdin)"));
    }

    HostModule module;
    if (!module.load(KCoreApplication::applicationDirPath()))
        return fail(module.error());

    HostSession session(module);
    session.setTimestamped(timestamped);
    CommandInput input;
    QObject::connect(&input, &CommandInput::lineRead, &session, &HostSession::addLine);
    QObject::connect(&input, &CommandInput::finished, &session, &HostSession::endOfInput);
    session.start();
    if (script.isEmpty())
        input.readDescriptor(0);
    else if (!input.readFile(script))
        return fail(QStringLiteral("cannot read ") + script);
    return app.exec();
}
