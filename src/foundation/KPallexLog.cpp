#include "foundation/KPallexLog.h"

#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLogLibrary.h"
#include "foundation/KPallexUtils.h"

namespace {

struct DebugLineText
{
    const char *tag;
    const char *format;
};

const DebugLineText &debugLineText(KPallexDebugLine line)
{
    static const DebugLineText texts[] = {
        {"KPallexNotify::notify", "data %1 updated"},
        {"KPallexNotify::notify", "project %1 data %2 hasn't been updated, no need to notify"},
        {"KPallexManagerImpl::addInitFinishedWatch", "project %1 ; slot name: %2 ; connected: %3"},
        {"KPallexReply::addWatch", "module ID: %1; slot name: %2"},
        {"KPallexReply::getData", "data %1 exist: %2"},
        {"KPallexReply::getDataEx", "data %1exist: %2"},
        {"KPallexReply::notifyForChild", "data %1 not found"},
    };
    return texts[int(line)];
}

} // namespace

void logError(qint64 projectId, const QString &tag, const KPallexError &error)
{
    if (!KPallexConfig::isLogEnabled())
        return;
    // The format has no %3: the six values fill %1, %2 and %4 to %7 in turn. One pass, so that a
    // value holding a "%n" of its own is written as it is.
    const QString message =
        QStringLiteral("projectId:%1, function:%2, step:%4, error:%5, detail_error:%6, "
                       "detail_error_text:%7")
            .arg(QString::number(projectId), tag, QString::number(error.step()),
                 QString::number(error.code()), QString::number(error.detail()), error.text());
    KPallexLogBridge::writeLogError(KPallexUtils::productKey().toStdU16String(),
                                    message.toStdU16String());
}

namespace {

QString contextLine(const QString &tag, const QString &context)
{
    return QStringLiteral("function:%1, context:%2").arg(tag, context);
}

} // namespace

void logError(const QString &tag, const QString &context)
{
    if (!KPallexConfig::isLogEnabled())
        return;
    KPallexLogBridge::writeLogError(KPallexUtils::productKey().toStdU16String(),
                                    contextLine(tag, context).toStdU16String());
}

void logInfo(const QString &tag, const QString &context)
{
    if (!KPallexConfig::isLogEnabled())
        return;
    KPallexLogBridge::writeLogInfo(KPallexUtils::productKey().toStdU16String(),
                                   contextLine(tag, context).toStdU16String());
}

void logInfo(qint64 projectId, const QString &tag, const QString &context)
{
    if (!KPallexConfig::isLogEnabled())
        return;
    const QString message = QStringLiteral("projectId:%1, function:%2, context:%3")
                                .arg(QString::number(projectId), tag, context);
    KPallexLogBridge::writeLogInfo(KPallexUtils::productKey().toStdU16String(),
                                   message.toStdU16String());
}

bool isDebugLineEnabled()
{
    return KPallexConfig::isLogEnabled() && KPallexUtils::isDebugLogEnabled();
}

QString debugLineTag(KPallexDebugLine line)
{
    return QLatin1String(debugLineText(line).tag);
}

QString debugLineFormat(KPallexDebugLine line)
{
    return QLatin1String(debugLineText(line).format);
}
