#include "HostSession.h"

#include "HostModule.h"

#include <KPallexData.h>
#include <KPallexDataEx.h>
#include <KPallexManager.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <tolk/tolk.h>

#include <algorithm>
#include <cstdio>

#include <malloc.h>

struct HostSession::Command
{
    const char *name;
    int minArgs;
    int maxArgs; // -1: any number
    const char *usage;
    bool (HostSession::*run)(const QStringList &args, const QString &line);
};

namespace {

constexpr qint64 defaultProjectId = 60;
constexpr int defaultWaitMs = 30000;
const char initFinishedSlot[] = "1onInitFinished(qint64)";
const char notifySlot[] = "1onNotify(qint64,qint64)";

// The text after the first `words` words of a line, as typed.
QString tail(const QString &line, int words)
{
    int i = 0;
    const int size = line.size();
    for (int w = 0; w < words; ++w) {
        while (i < size && line.at(i).isSpace())
            ++i;
        while (i < size && !line.at(i).isSpace())
            ++i;
    }
    return line.mid(i).trimmed();
}

bool parseInteger(const QString &text, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// The project, module, group or user a command acts on: a positive id.
bool parseId(const QString &text, qint64 *id)
{
    return parseInteger(text, id) && *id > 0;
}

// Reads one JSON value of any kind (object, list, text, number, true, false, null).
bool readJsonValue(const QString &text, QJsonValue *value = nullptr)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
    if (!document.isArray() || document.array().size() != 1)
        return false;
    if (value)
        *value = document.array().at(0);
    return true;
}

// The length of the JSON object at the start of `text`, or -1 when it does not close.
int leadingObjectLength(const QString &text)
{
    int depth = 0;
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

bool toHeaders(const QJsonValue &value, KPallexMessageHeaders *headers)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        (*headers)[it.key().toStdString()] = it.value().toVariant().toString().toStdString();
    return true;
}

// A JSON string body is its text; any other JSON value is sent as its compact JSON.
QByteArray toBody(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toUtf8();
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// A filter value typed as JSON reads it ("3", "true"); anything else is text.
QVariant filterValue(const QString &text)
{
    QJsonValue value;
    return readJsonValue(text, &value) ? value.toVariant() : QVariant(text);
}

// The ids of the modules below a node, depth first.
void appendModuleIds(KPallexData &node, QJsonArray *ids)
{
    for (const QSharedPointer<KPallexData> &child : node.children()) {
        if (!child)
            continue;
        if (child->isGroup())
            appendModuleIds(*child, ids);
        else
            ids->append(child->id());
    }
}

} // namespace

const HostSession::Command *HostSession::findCommand(const QString &name)
{
    static const Command commands[] = {
        {"version", 0, 0, "version", &HostSession::version},
        {"projects", 0, -1, "projects [PID...]", &HostSession::projects},
        {"attributes", 0, 0, "attributes", &HostSession::attributes},
        {"init", 0, 0, "init", &HostSession::init},
        {"watch", 2, 2, "watch PID MODULE", &HostSession::watch},
        {"unwatch", 2, 2, "unwatch PID MODULE", &HostSession::unwatch},
        {"get", 2, 2, "get PID MODULE", &HostSession::get},
        {"getex", 2, 2, "getex PID MODULE", &HostSession::getEx},
        {"group", 2, 2, "group PID GROUP", &HostSession::group},
        {"tr", 2, -1, "tr PID KEY [DEFAULT]", &HostSession::translation},
        {"trs", 2, 2, "trs PID KEY", &HostSession::translations},
        {"filter", 3, -1, "filter PID KEY VALUE", &HostSession::filter},
        {"unfilter", 2, 2, "unfilter PID KEY", &HostSession::unfilter},
        {"push", 1, -1, "push HEADERS-JSON BODY-JSON | push [[HEADERS, BODY], ...]",
         &HostSession::push},
        {"account", 0, 1, "account [PID]", &HostSession::account},
        {"wait", 1, 3, "wait EVENT [PID] [TIMEOUT-MS]", &HostSession::wait},
        {"sleep", 1, 1, "sleep MS", &HostSession::sleep},
        {"quit", 0, 0, "quit", &HostSession::quit},
        {"step", 0, -1, "step [TITLE]", &HostSession::step},
        {"echo", 0, -1, "echo [TEXT]", &HostSession::echo},
        {"status", 1, 1, "status PID", &HostSession::status},
        {"state", 1, 1, "state PID", &HostSession::state},
        {"signin", 1, 1, "signin USERID", &HostSession::signIn},
        {"page", 2, 2, "page NAME FILE", &HostSession::page},
        {"page-eval", 2, -1, "page-eval NAME CODE", &HostSession::pageEval},
        {"page-close", 1, 1, "page-close NAME", &HostSession::pageClose},
        {"extension", 0, 0, "extension", &HostSession::extension},
        {"lag", 1, 1, "lag start|stop", &HostSession::lag},
        {"trim", 0, 0, "trim", &HostSession::trim},
    };
    for (const Command &command : commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

HostSession::HostSession(const HostModule &module, QObject *parent)
    : QObject(parent), m_module(module), m_manager(module.manager()), m_pages(module)
{
    connect(&m_pages, &HostPages::event, this, &HostSession::printEvent);
    connect(&m_pages, &HostPages::error, this, &HostSession::printError);
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &HostSession::resume);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        printEvent({{QStringLiteral("event"), QStringLiteral("quit")}});
    });
    connect(&m_stateWatch, &SharedProjectStateWatch::changed, this, &HostSession::printState);
}

void HostSession::start()
{
    version({}, QString());
    projects({}, QString());
    for (const qint64 projectId : candidateProjects()) {
        if (m_module.supportProject(projectId))
            m_manager->addInitFinishedWatch(projectId, this, QLatin1String(initFinishedSlot));
    }
    m_manager->addProjectCacheLoadedWatch(this, [this](int projectId, bool hasData) {
        printEvent({{QStringLiteral("event"), QStringLiteral("cacheLoaded")},
                    {QStringLiteral("project"), projectId},
                    {QStringLiteral("hasData"), hasData}});
    });
    m_pages.start();
}

void HostSession::addLine(const QString &line)
{
    m_queue.append(line);
    runQueued();
}

void HostSession::endOfInput()
{
    m_inputEnded = true;
    runQueued();
}

void HostSession::printEvent(const QJsonObject &event)
{
    QJsonObject out = event;
    if (m_timestamped)
        out.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch());
    const QByteArray line = QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);

    const QString name = event.value(QLatin1String("event")).toString();
    ++m_printed[name];
    if (event.contains(QLatin1String("project")))
        ++m_printed[name + QLatin1Char('/') +
                    QString::number(
                        event.value(QLatin1String("project")).toVariant().toLongLong())];
    if (m_waiting && !m_waitKey.isEmpty() && takePrintedEvent(m_waitKey)) {
        m_resumeTimer.stop();
        // Resume from the event loop, not from inside whatever printed the event.
        QTimer::singleShot(0, this, &HostSession::resume);
    }
}

void HostSession::printError(const QString &text)
{
    printEvent(
        {{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("text"), text}});
}

bool HostSession::takePrintedEvent(const QString &key)
{
    if (m_printed.value(key) <= m_consumed.value(key))
        return false;
    ++m_consumed[key];
    m_waitKey.clear();
    return true;
}

void HostSession::resume()
{
    if (!m_waiting)
        return;
    if (!m_waitKey.isEmpty()) {
        printError(QStringLiteral("timed out waiting for ") + m_waitKey);
        m_waitKey.clear();
    }
    m_waiting = false;
    runQueued();
}

void HostSession::runQueued()
{
    while (!m_waiting && !m_quitting && !m_queue.isEmpty()) {
        const QString line = m_queue.takeFirst().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString name = words.takeFirst();
        const Command *command = findCommand(name);
        if (command == nullptr) {
            printError(QStringLiteral("unknown command: ") + name);
            continue;
        }
        if (words.size() < command->minArgs ||
            (command->maxArgs >= 0 && words.size() > command->maxArgs)) {
            printError(QStringLiteral("usage: ") + QLatin1String(command->usage));
            continue;
        }
        m_waiting = !(this->*command->run)(words, line);
    }
    if (!m_waiting && !m_quitting && m_queue.isEmpty() && m_inputEnded)
        quit({}, QString());
}

QList<qint64> HostSession::candidateProjects() const
{
    QList<qint64> ids{60, 128};
    const QJsonObject productSwitch =
        QJsonDocument::fromJson(
            tolk::lode::flushRead(QStringLiteral("doverozoda/common/vane_switch"), QVariant())
                .toString()
                .toUtf8())
            .object();
    for (const QJsonValue &list : productSwitch) {
        for (const QJsonValue &id : list.toArray()) {
            if (id.isDouble())
                ids.append(qint64(id.toDouble()));
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool HostSession::version(const QStringList &, const QString &)
{
    printEvent({{QStringLiteral("event"), QStringLiteral("version")},
                {QStringLiteral("version"), m_module.version()},
                {QStringLiteral("folderVersion"), m_module.folderVersion()},
                {QStringLiteral("module"), m_module.path()}});
    return true;
}

bool HostSession::projects(const QStringList &args, const QString &)
{
    QList<qint64> asked;
    for (const QString &arg : args) {
        // Only a question: any number may be asked about, and one that is no id is not served.
        qint64 id = 0;
        if (!parseInteger(arg, &id)) {
            printError(QStringLiteral("not a project id: ") + arg);
            return true;
        }
        asked.append(id);
    }
    if (asked.isEmpty())
        asked = candidateProjects();
    QJsonArray served;
    QJsonArray notServed;
    for (const qint64 id : asked)
        (m_module.supportProject(id) ? served : notServed).append(id);
    printEvent({{QStringLiteral("event"), QStringLiteral("projects")},
                {QStringLiteral("projects"), served},
                {QStringLiteral("notServed"), notServed}});
    return true;
}

bool HostSession::attributes(const QStringList &, const QString &)
{
    printEvent({{QStringLiteral("event"), QStringLiteral("attributes")},
                {QStringLiteral("filters"), QJsonObject::fromVariantMap(m_module.attributes())}});
    return true;
}

bool HostSession::init(const QStringList &, const QString &)
{
    m_manager->init();
    return true;
}

bool HostSession::watch(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    qint64 moduleId = 0;
    if (!parseId(args.at(0), &projectId) || !parseId(args.at(1), &moduleId)) {
        printError(QStringLiteral("usage: watch PID MODULE"));
        return true;
    }
    m_manager->addWatch(projectId, moduleId, this, QLatin1String(notifySlot));
    return true;
}

bool HostSession::unwatch(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    qint64 moduleId = 0;
    if (!parseId(args.at(0), &projectId) || !parseId(args.at(1), &moduleId)) {
        printError(QStringLiteral("usage: unwatch PID MODULE"));
        return true;
    }
    m_manager->removeWatch(projectId, moduleId, this, QLatin1String(notifySlot));
    return true;
}

void HostSession::printData(const char *event, qint64 projectId, qint64 moduleId, bool extended)
{
    QJsonObject out{{QStringLiteral("event"), QLatin1String(event)},
                    {QStringLiteral("project"), projectId},
                    {QStringLiteral("module"), moduleId}};
    if (extended) {
        const QSharedPointer<KPallexDataEx> dataEx = m_manager->getDataEx(projectId, moduleId);
        const QSharedPointer<KPallexData> data = dataEx ? dataEx->data() : nullptr;
        out.insert(QStringLiteral("found"), !data.isNull());
        if (data) {
            out.insert(QStringLiteral("data"), data->toJsonValue());
            out.insert(QStringLiteral("version"), dataEx->version());
            out.insert(QStringLiteral("userId"), dataEx->userId());
            out.insert(QStringLiteral("distribNumber"), dataEx->distribNumber());
            out.insert(QStringLiteral("info"), QJsonObject::fromVariantMap(dataEx->info()));
        }
    } else {
        const QSharedPointer<KPallexData> data = m_manager->getData(projectId, moduleId);
        out.insert(QStringLiteral("found"), !data.isNull());
        if (data)
            out.insert(QStringLiteral("data"), data->toJsonValue());
    }
    printEvent(out);
}

bool HostSession::get(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    qint64 moduleId = 0;
    if (!parseId(args.at(0), &projectId) || !parseId(args.at(1), &moduleId))
        printError(QStringLiteral("usage: get PID MODULE"));
    else
        printData("data", projectId, moduleId, false);
    return true;
}

bool HostSession::getEx(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    qint64 moduleId = 0;
    if (!parseId(args.at(0), &projectId) || !parseId(args.at(1), &moduleId))
        printError(QStringLiteral("usage: getex PID MODULE"));
    else
        printData("data", projectId, moduleId, true);
    return true;
}

bool HostSession::group(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    qint64 groupId = 0;
    if (!parseId(args.at(0), &projectId) || !parseId(args.at(1), &groupId)) {
        printError(QStringLiteral("usage: group PID GROUP"));
        return true;
    }
    // The group's highest-weighted module is its first child that is a module.
    qint64 moduleId = 0;
    if (const QSharedPointer<KPallexData> group = m_manager->getData(projectId, groupId)) {
        for (const QSharedPointer<KPallexData> &child : group->children()) {
            if (child && !child->isGroup()) {
                moduleId = child->id();
                break;
            }
        }
    }
    if (moduleId == 0) {
        printEvent({{QStringLiteral("event"), QStringLiteral("data")},
                    {QStringLiteral("project"), projectId},
                    {QStringLiteral("group"), groupId},
                    {QStringLiteral("found"), false}});
        return true;
    }
    printData("data", projectId, moduleId, true);
    return true;
}

bool HostSession::translation(const QStringList &args, const QString &line)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: tr PID KEY [DEFAULT]"));
        return true;
    }
    const QString key = args.at(1);
    const QString text = m_manager->getTranslation(key, projectId, tail(line, 3));
    printEvent({{QStringLiteral("event"), QStringLiteral("translation")},
                {QStringLiteral("project"), projectId},
                {QStringLiteral("key"), key},
                {QStringLiteral("text"), text}});
    return true;
}

bool HostSession::translations(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: trs PID KEY"));
        return true;
    }
    const QString key = args.at(1);
    printEvent({{QStringLiteral("event"), QStringLiteral("translations")},
                {QStringLiteral("project"), projectId},
                {QStringLiteral("key"), key},
                {QStringLiteral("translations"),
                 QJsonObject::fromVariantMap(m_manager->getTranslations(key, projectId))}});
    return true;
}

bool HostSession::filter(const QStringList &args, const QString &line)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: filter PID KEY VALUE"));
        return true;
    }
    m_manager->addFilter(projectId, args.at(1), filterValue(tail(line, 3)));
    return true;
}

bool HostSession::unfilter(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: unfilter PID KEY"));
        return true;
    }
    m_manager->removeFilter(projectId, args.at(1));
    return true;
}

bool HostSession::push(const QStringList &, const QString &line)
{
    const QString text = tail(line, 1);
    if (text.startsWith(QLatin1Char('['))) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        KPallexMessageList messages;
        for (const QJsonValue &pair : document.array()) {
            const QJsonArray parts = pair.toArray();
            KPallexMessageHeaders headers;
            if (parts.size() != 2 || !toHeaders(parts.at(0), &headers)) {
                printError(QStringLiteral("push: each message is [HEADERS, BODY]"));
                return true;
            }
            messages.append(qMakePair(headers, toBody(parts.at(1))));
        }
        if (!document.isArray()) {
            printError(QStringLiteral("push: not a JSON list"));
            return true;
        }
        m_manager->pushMessageList(messages);
        return true;
    }
    const int headerLength = leadingObjectLength(text);
    KPallexMessageHeaders headers;
    if (headerLength < 0 ||
        !toHeaders(QJsonDocument::fromJson(text.left(headerLength).toUtf8()).object(), &headers)) {
        printError(QStringLiteral("push: headers are a JSON object"));
        return true;
    }
    const QString body = text.mid(headerLength).trimmed();
    if (!readJsonValue(body)) {
        printError(QStringLiteral("push: the body is one JSON value"));
        return true;
    }
    m_manager->pushMessage(headers, body.toUtf8());
    return true;
}

bool HostSession::account(const QStringList &args, const QString &)
{
    qint64 projectId = defaultProjectId;
    if (!args.isEmpty() && !parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: account [PID]"));
        return true;
    }
    m_manager->requestAccountChanged(projectId);
    return true;
}

bool HostSession::wait(const QStringList &args, const QString &)
{
    QString key = args.at(0);
    int timeoutMs = defaultWaitMs;
    if (args.size() >= 2) {
        qint64 projectId = 0;
        if (!parseId(args.at(1), &projectId)) {
            printError(QStringLiteral("usage: wait EVENT [PID] [TIMEOUT-MS]"));
            return true;
        }
        key += QLatin1Char('/') + QString::number(projectId);
    }
    if (args.size() == 3) {
        bool ok = false;
        timeoutMs = args.at(2).toInt(&ok);
        if (!ok || timeoutMs < 0) {
            printError(QStringLiteral("usage: wait EVENT [PID] [TIMEOUT-MS]"));
            return true;
        }
    }
    // An event printed before the wait counts: each wait takes one printing of its event.
    if (takePrintedEvent(key))
        return true;
    m_waitKey = key;
    m_resumeTimer.start(timeoutMs);
    return false;
}

bool HostSession::sleep(const QStringList &args, const QString &)
{
    bool ok = false;
    const int ms = args.at(0).toInt(&ok);
    if (!ok || ms < 0) {
        printError(QStringLiteral("usage: sleep MS"));
        return true;
    }
    m_waitKey.clear();
    m_resumeTimer.start(ms);
    return false;
}

bool HostSession::lag(const QStringList &args, const QString &)
{
    if (args.at(0) == QLatin1String("start")) {
        m_lag.start();
        return true;
    }
    if (args.at(0) != QLatin1String("stop")) {
        printError(QStringLiteral("usage: lag start|stop"));
        return true;
    }
    m_lag.stop();
    printEvent({{QStringLiteral("event"), QStringLiteral("lag")},
                {QStringLiteral("longestMs"), m_lag.longestMs()},
                {QStringLiteral("longestBusyMs"), m_lag.longestBusyMs()},
                {QStringLiteral("ticks"), m_lag.ticks()}});
    return true;
}

bool HostSession::trim(const QStringList &, const QString &)
{
    // What the allocator holds free would otherwise be reused unseen by a measurement of the
    // process's resident memory that starts now.
    malloc_trim(0);
    printEvent({{QStringLiteral("event"), QStringLiteral("trim")}});
    return true;
}

bool HostSession::quit(const QStringList &, const QString &)
{
    m_quitting = true;
    // The application's about-to-quit reaches the module, which stops its worker. Queued, so
    // that a script read before the event loop started still ends it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

bool HostSession::step(const QStringList &, const QString &line)
{
    printEvent({{QStringLiteral("event"), QStringLiteral("step")},
                {QStringLiteral("title"), tail(line, 1)}});
    // A wait after the step waits for what the step causes, not for something printed before.
    m_consumed = m_printed;
    return true;
}

bool HostSession::echo(const QStringList &, const QString &line)
{
    printEvent({{QStringLiteral("event"), QStringLiteral("echo")},
                {QStringLiteral("text"), tail(line, 1)}});
    return true;
}

bool HostSession::status(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: status PID"));
        return true;
    }
    QJsonObject out = SharedProjectState::read(projectId).toJson();
    out.insert(QStringLiteral("event"), QStringLiteral("status"));
    out.insert(QStringLiteral("project"), projectId);
    out.insert(QStringLiteral("inited"), m_manager->isInited(projectId));
    // The root of a project's tree carries the project id; the getter gives the modules that are
    // effective now.
    QJsonArray modules;
    if (const QSharedPointer<KPallexData> root = m_manager->getData(projectId, projectId))
        appendModuleIds(*root, &modules);
    out.insert(QStringLiteral("modules"), modules);
    printEvent(out);
    return true;
}

bool HostSession::state(const QStringList &args, const QString &)
{
    qint64 projectId = 0;
    if (!parseId(args.at(0), &projectId)) {
        printError(QStringLiteral("usage: state PID"));
        return true;
    }
    if (!m_stateWatch.follow(projectId))
        printError(QStringLiteral("state: the shared state of project %1 cannot be watched")
                       .arg(projectId));
    return true;
}

bool HostSession::signIn(const QStringList &args, const QString &)
{
    qint64 userId = 0;
    if (!parseId(args.at(0), &userId) || userId <= 0) {
        printError(QStringLiteral("usage: signin USERID"));
        return true;
    }
    // Where the suite's account component records a signed-in user: the cloud store holds the
    // current user, the plug-in store the last one to sign in.
    tolk::KTavoCloudSettings cloud;
    cloud.setValue(QStringLiteral("userinfo/userid"), userId);
    cloud.sync();
    tolk::KPluginsSettings plugins;
    plugins.setValue(QStringLiteral("kaccountsdk/default/data/LastLoginUserId"), userId);
    plugins.sync();
    if (cloud.status() != QSettings::NoError || plugins.status() != QSettings::NoError)
        printError(QStringLiteral("signin: the host's settings stores cannot be written"));
    else
        printEvent({{QStringLiteral("event"), QStringLiteral("signedIn")},
                    {QStringLiteral("userId"), userId}});
    return true;
}

bool HostSession::page(const QStringList &args, const QString &)
{
    m_pages.open(args.at(0), args.at(1));
    return true;
}

bool HostSession::pageEval(const QStringList &args, const QString &line)
{
    m_pages.evaluate(args.at(0), tail(line, 2));
    return true;
}

bool HostSession::pageClose(const QStringList &args, const QString &)
{
    m_pages.close(args.at(0));
    return true;
}

bool HostSession::extension(const QStringList &, const QString &)
{
    m_pages.createExtension();
    return true;
}

void HostSession::printState(qint64 projectId, const SharedProjectState &state)
{
    QJsonObject out = state.toJson();
    out.insert(QStringLiteral("event"), QStringLiteral("state"));
    out.insert(QStringLiteral("project"), projectId);
    printEvent(out);
}

void HostSession::onInitFinished(qint64 projectId)
{
    printEvent({{QStringLiteral("event"), QStringLiteral("initFinished")},
                {QStringLiteral("project"), projectId}});
}

void HostSession::onNotify(qint64 projectId, qint64 moduleId)
{
    printData("notify", projectId, moduleId, false);
}
