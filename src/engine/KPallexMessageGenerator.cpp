#include "KPallexMessageGenerator.h"

#include "engine/KPallexProjectRegistry.h"
#include "foundation/KPallexLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

const char kGeneratorTag[] = "KPallexMessageGenerator::generate";
constexpr int kForcedUpdateOp = 2;

QSet<qint64> servedProjectsOfRegistry()
{
    QSet<qint64> served;
    const auto &items = KPallexProjectRegistry::projectItemMap();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (it->isValid())
            served.insert(it->id());
    }
    return served;
}

// Ids, project ids and versions are 64-bit on the wire. Qt keeps a JSON integer that fits in 64
// bits exactly; anything else (a fraction, a text, a number beyond the range) is no integer.
bool readInt64(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const QVariant number = value.toVariant();
    if (number.userType() != QMetaType::LongLong)
        return false;
    *out = number.toLongLong();
    return true;
}

qint64 int64OrZero(const QJsonValue &value)
{
    qint64 number = 0;
    return readInt64(value, &number) ? number : 0;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    QJsonObject holder{{QStringLiteral("v"), value}};
    const QByteArray compact = QJsonDocument(holder).toJson(QJsonDocument::Compact);
    // {"v":...}
    return QString::fromUtf8(compact.mid(5, compact.size() - 6));
}

QSharedPointer<PushMessage> refuse(MessageError *error, MessageError::Code code,
                                   const QString &text, bool logIt = false)
{
    error->setError(code, text);
    if (logIt)
        logInfo(text, QString());
    return {};
}

} // namespace

KPallexMessageGenerator::KPallexMessageGenerator()
    : KPallexMessageGenerator(servedProjectsOfRegistry())
{
}

KPallexMessageGenerator::KPallexMessageGenerator(const QSet<qint64> &servedProjects)
    : m_servedProjects(servedProjects)
{
}

QSharedPointer<PushMessage> KPallexMessageGenerator::generate(const RawMessage &message,
                                                              MessageError *error)
{
    using Code = MessageError::Code;
    if (message.body.isEmpty())
        return refuse(error, Code::MsgBodyCorrupted, QStringLiteral("empty body"));
    const auto action = message.headers.find("action");
    if (action == message.headers.end())
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("action not found"));
    const QString actionText =
        QString::fromLatin1(action->second.data(), static_cast<int>(action->second.size()));
    if (actionText != QLatin1String("orrery_cmd"))
        return refuse(error, Code::MsgValueInvalid,
                      QStringLiteral("invalid action %1").arg(actionText));

    const QJsonDocument document = QJsonDocument::fromJson(message.body);
    if (document.isEmpty())
        return refuse(error, Code::MsgBodyCorrupted, QStringLiteral("json error"));
    const QJsonObject body = document.object();

    if (!body.contains(QLatin1String("op")))
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("op not found"));
    const int op = body.value(QLatin1String("op")).toInt();
    if (op != kForcedUpdateOp) {
        error->setCategory(PushMessage::Category::Unknow);
        return refuse(error, Code::MsgValueInvalid, QStringLiteral("invalid category %1").arg(op));
    }
    error->setCategory(PushMessage::Category::ForcedUpdate);

    if (!body.contains(QLatin1String("id")))
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("msgId not found"));
    const QJsonValue idValue = body.value(QLatin1String("id"));
    qint64 messageId = 0;
    // An id that is no integer would otherwise read as 0 and, once accepted, turn every later
    // such message into a repeat.
    if (!readInt64(idValue, &messageId))
        return refuse(error, Code::MsgValueInvalid,
                      QStringLiteral("invalid msgId %1").arg(jsonText(idValue)));
    logInfo(QLatin1String(kGeneratorTag), QStringLiteral("message id %1").arg(messageId));
    if (m_seenMessageIds.contains(messageId))
        return refuse(error, Code::MsgDuplicated,
                      QStringLiteral("duplicate msg %1").arg(messageId));

    if (!body.contains(QLatin1String("data")))
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("data not found"), true);
    const QJsonObject data = body.value(QLatin1String("data")).toObject();
    if (!data.contains(QLatin1String("pid")))
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("pid not found"), true);
    const qint64 projectId = int64OrZero(data.value(QLatin1String("pid")));
    error->setProjectId(projectId);
    if (!m_servedProjects.contains(projectId)) {
        return refuse(error, Code::MsgValueInvalid,
                      QStringLiteral("invalid projectId %1").arg(projectId), true);
    }
    if (!data.contains(QLatin1String("ver")))
        return refuse(error, Code::MsgFieldNotFound, QStringLiteral("ver not found"), true);
    const qint64 version = int64OrZero(data.value(QLatin1String("ver")));
    if (version <= 0) {
        return refuse(error, Code::MsgValueInvalid,
                      QStringLiteral("invalid config version %1").arg(version), true);
    }

    m_seenMessageIds.insert(messageId);
    return QSharedPointer<PushMessage>(new ForcedUpdateMessage(
        static_cast<int>(PushMessage::Category::ForcedUpdate), projectId, version));
}
