#pragma once
// The module's log lines. Each goes through the host's log library with the tag "kpallex" and
// the level "Error" or "Info". Nothing at all happens while the setting "log" is off: no text is
// built and the library is neither searched for nor loaded. The function tag is the caller's
// class name, two colons and the method name ("KPallexResolveData::resolveProbeData").
#include "KPallexError.h"

#include <QString>

#include <type_traits>

// "projectId:%1, function:%2, step:%4, error:%5, detail_error:%6, detail_error_text:%7"
void logError(qint64 projectId, const QString &tag, const KPallexError &error);
// "function:%1, context:%2" at the Error level: a failure that holds no error record and
// leaves the module without its keys or its request cycle.
void logError(const QString &tag, const QString &context);
// "function:%1, context:%2"
void logInfo(const QString &tag, const QString &context);
// "projectId:%1, function:%2, context:%3"
void logInfo(qint64 projectId, const QString &tag, const QString &context);

// The verbose informational lines, written only while the cloud switch
// "doverozoda/common/KpallexEnableDebugLog" is on as well. Each names its function tag and
// context format here, so that the callers cannot drift apart from them.
enum class KPallexDebugLine
{
    NotifyDataUpdated,          // KPallexNotify::notify: "data %1 updated"
    NotifyDataNotUpdated,       // KPallexNotify::notify:
                                //   "project %1 data %2 hasn't been updated, no need to notify"
    AddInitFinishedWatch,       // KPallexManagerImpl::addInitFinishedWatch:
                                //   "project %1 ; slot name: %2 ; connected: %3"
    ReplyAddWatch,              // KPallexReply::addWatch: "module ID: %1; slot name: %2"
    ReplyGetData,               // KPallexReply::getData: "data %1 exist: %2"
    ReplyGetDataEx,             // KPallexReply::getDataEx: "data %1exist: %2"
    ReplyNotifyForChildMissing, // KPallexReply::notifyForChild: "data %1 not found"
};

// Whether debug lines are written: "log" and the debug switch are both on.
bool isDebugLineEnabled();
QString debugLineTag(KPallexDebugLine line);
QString debugLineFormat(KPallexDebugLine line);

namespace KPallexLogDetail {
inline const QString &argText(const QString &value)
{
    return value;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0> QString argText(T value)
{
    return QString::number(value);
}
} // namespace KPallexLogDetail

// Writes a debug line with a project id; the context is formatted only when the line is written,
// in one pass like the other formatters, so that a value holding a "%n" of its own (a slot name)
// is written as it is.
template <typename... Args>
void logDebugInfo(KPallexDebugLine line, qint64 projectId, const Args &...args)
{
    if (!isDebugLineEnabled())
        return;
    logInfo(projectId, debugLineTag(line),
            debugLineFormat(line).arg(KPallexLogDetail::argText(args)...));
}
