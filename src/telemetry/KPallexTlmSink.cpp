#include "telemetry/KPallexTlmSink.h"

#include <platform/Modules.h>
#include <tolk/tolk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

namespace {

const char kPostGeneralEventEntry[] = "_vodizod_tlminfo_postGeneralEvent";

const char16_t *utf16Of(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

KPallexTlmSink &KPallexTlmSink::instance()
{
    static KPallexTlmSink sink;
    return sink;
}

KPallexTlmSink::PostGeneralEvent KPallexTlmSink::resolvePostGeneralEvent()
{
    if (const PostGeneralEvent cached = m_entry.load(std::memory_order_acquire))
        return cached;
    const QString path = tolk::dirs::frameworks(QString(), nullptr) + QDir::separator() +
                         tolk::getLibFileName(QStringLiteral("vodizod"));
    if (!QFileInfo::exists(path))
        return nullptr;
    // Only a library the host has loaded already: the handle is borrowed, never a new load.
    void *library = kplatform::loadedLibraryHandle(QFile::encodeName(path).toStdString());
    if (!library)
        return nullptr;
    const auto entry = reinterpret_cast<PostGeneralEvent>(
        kplatform::resolveSymbol(library, kPostGeneralEventEntry));
    if (entry)
        m_entry.store(entry, std::memory_order_release);
    return entry;
}

bool KPallexTlmSink::post(const QString &name, const TlmFields &fields, int sampleBase)
{
    const PostGeneralEvent sink = resolvePostGeneralEvent();
    if (!sink)
        return false;
    // Room for every event of the catalogue without a heap allocation; the texts themselves
    // are not copied, the sink reads them in place during the call.
    QVarLengthArray<const char16_t *, 24> names;
    QVarLengthArray<const char16_t *, 24> values;
    names.reserve(fields.size());
    values.reserve(fields.size());
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        names.append(utf16Of(it.key()));
        values.append(utf16Of(it.value()));
    }
    sink(utf16Of(name), names.data(), values.data(), static_cast<int>(names.size()), 0, 0,
         sampleBase);
    return true;
}

KPallexTlmSink::PostGeneralEvent resolvePostGeneralEvent()
{
    return KPallexTlmSink::instance().resolvePostGeneralEvent();
}

bool postTlmEvent(const QString &name, const TlmFields &fields, int sampleBase)
{
    return KPallexTlmSink::instance().post(name, fields, sampleBase);
}
