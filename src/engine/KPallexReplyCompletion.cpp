// The operations through which a run ends and through which other processes' versions reach
// the reply. In place so far: the end of a run's hold on the project mutex and the re-read of a
// state no longer watched.
// Storing a run's results, the dispatch to watchers and the reload after another process's
// cycle come with the exchange that produces them.
#include "engine/KPallexReply.h"

void KPallexReply::onFinished(const QVariantMap &filters, const VersionedData &config,
                              const QList<qint64> &ids, RequestReport &report,
                              const KPallexData &data, const KPallexI18n &translations,
                              qint64 nextIntervalSecs)
{
    Q_UNUSED(filters);
    Q_UNUSED(config);
    Q_UNUSED(ids);
    Q_UNUSED(report);
    Q_UNUSED(data);
    Q_UNUSED(translations);
    Q_UNUSED(nextIntervalSecs);
    finishRun();
}

void KPallexReply::finishRun()
{
    releaseProcessMutex();
    m_isRequesting = false;
    consumeMessage();
    if (m_isAccountChangedPending) {
        m_isAccountChangedPending = false;
        handleAccountChangedRequest();
    }
}

void KPallexReply::onPublicDataFinished(const VersionedData &, const VersionedData &, bool) {}

void KPallexReply::onVersionChanged(bool, bool, qint64, qint64, qint64) {}

void KPallexReply::notifyAll()
{
    // A process whose watch failed or was dropped hears of no other process's cycle: it reads
    // the shared state here instead, so its request timer is still re-armed.
    if (m_processNotify && !m_processNotify->isWatching())
        m_processNotify->refreshUnwatched();
}
