#pragma once
// The hand-over of telemetry events to the host's sink, an entry of the host application
// library. The module never loads that library: while the host has not loaded it, events are
// dropped, and the entry is found by the first event after the host has loaded it.
#include <QHash>
#include <QString>

#include <atomic>

// An event's fields: field name to field value. The sink gets them in the hash's own order.
using TlmFields = QHash<QString, QString>;

class KPallexTlmSink
{
public:
    // name, field names, field values, field count, two ints always 0, sample base.
    using PostGeneralEvent = int (*)(const char16_t *, const char16_t **, const char16_t **, int,
                                     int, int, int);

    // The process-wide sink, which every builder posts to.
    static KPallexTlmSink &instance();

    // The entry in the host library loaded from the frameworks folder, or null. A null answer
    // is not kept, so the search runs again at the next event.
    PostGeneralEvent resolvePostGeneralEvent();
    // Calls the sink on this thread with pointers into the event's own texts; without a sink
    // the event is dropped. True when a sink took the event; the sink's own result is not
    // read, and nothing is logged.
    bool post(const QString &name, const TlmFields &fields, int sampleBase);

private:
    // Two threads that search at once find and store the same entry.
    std::atomic<PostGeneralEvent> m_entry{nullptr};
};

// The process-wide sink's entry, or null.
KPallexTlmSink::PostGeneralEvent resolvePostGeneralEvent();
// Posts to the process-wide sink; true when a sink took the event.
bool postTlmEvent(const QString &name, const TlmFields &fields, int sampleBase);
