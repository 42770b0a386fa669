// kpallex-host: one office-suite process as far as the module can tell. It creates the host's
// application object, loads the module from its versioned folder and runs commands, one per
// line, from standard input (or --script FILE), printing one JSON object per line per event.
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
    QStringList args = app.arguments().mid(1);
    QString script;
    if (args.size() == 2 && args.at(0) == QLatin1String("--script"))
        script = args.at(1);
    else if (!args.isEmpty())
        return fail(QStringLiteral("usage: kpallex-host [--script FILE] (commands on stdin)"));

    HostModule module;
    if (!module.load(KCoreApplication::applicationDirPath()))
        return fail(module.error());

    HostSession session(module);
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
