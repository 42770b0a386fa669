#pragma once
// A project's state shared through the settings store by every process that runs the project,
// and the watch that turns a change of it, by any process including this one, into calls on the
// project's reply. Also keeps the project's filter map and the time of the last flow control in
// the store; writing those wakes nobody, as they lie outside the watched key.
//
// Keys, relative to the store's group; N is "notify" ("notify_lang" in language-pack mode), F is
// "filters" ("filters_lang"):
//   <pid>/N/N                        the state list (SharedProjectState.h); the watched key is
//                                    <pid>/N, so only this value wakes the processes
//   <pid>/F                          the filter map
//   <pid>/previousFlowControlTime    a QDateTime
//
// Every write goes to the file at once and every read is of the file as it lies then, so that
// another process's write is seen. The times it stores and judges come from the store's clock
// (KPallexClock).
//
// Lives on the worker thread; only the watch's callback runs on a pool thread, and it only emits
// changed(), which reaches onChanged() queued.
#include "KPallexProcessNotifyClient.h"
#include "SharedProjectState.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWeakPointer>

#include <atomic>
#include <memory>
#include <optional>

class KPallexError;

namespace KIC {
class NotifyDispatcher;
}

class KPallexProcessNotify : public QObject
{
    Q_OBJECT
public:
    // Starts watching the project's state at once.
    KPallexProcessNotify(KPallexProcessNotifyClient *reply,
                         const QWeakPointer<QSettings> &settings);
    // Stops the watch first (waiting for a callback that runs), then drops the state.
    ~KPallexProcessNotify() override;

    // Element 0 of the stored list; out untouched when nothing is stored.
    void nextRequestTime(QDateTime &out);
    void filters(QVariantMap &out);
    void setFilters(const QVariantMap &filters);
    void initFilters(const QVariantMap &filters);
    // Setting "user_id" also stores "latest_login_user_id" with the host's last signed-in user.
    void addFilter(const QString &key, const QVariant &value);
    void removeFilter(const QString &key);

    // The writes below set error when the state did not reach the store: no other process hears
    // of it then.
    // The end of a cycle: keepStamp (after a failure) stores no new change stamp.
    void saveVersions(qint64 secs, qint64 configVersion, bool keepStamp, bool defaultLanguageInUse,
                      qint64 langVersion, bool langChanged, KPallexError *error = nullptr);
    // The end of a cycle without an ids request: only the next time (and the language flag).
    void setNextTime(qint64 secs, bool defaultLanguageInUse, KPallexError *error = nullptr);
    // Next time = now + secs; versions and stamp only when above 0; then written.
    void updateState(qint64 secs, qint64 configVersion, qint64 changeStamp,
                     bool defaultLanguageInUse, qint64 langVersion, bool langChanged,
                     KPallexError *error = nullptr);

    bool isFlowControlElapsed(qint64 projectId);
    void markFlowControlTime(qint64 projectId);

    void readStateList(QStringList &out);
    // A state that cannot be written (a full disk under the settings file) is an Error line.
    void writeState(KPallexError *error = nullptr);

    // False once the watch could not be set up, failed or was dropped: no change reaches this
    // process any more, and its owner calls refreshUnwatched on its poll timer.
    bool isWatching() const { return m_watching.load(std::memory_order_acquire); }
    // The config version of the shared state as this process last read or wrote it.
    qint64 storedConfigVersion() const { return m_state ? m_state->configVersion : 0; }
    // Only while not watching: sets the watch up again and does what a change notification
    // does, so that what was missed is taken in.
    void refreshUnwatched();

signals:
    void changed();

private slots:
    void onChanged();

private:
    void initNotifier();
    QString notifyKeyPath() const;
    bool onNotified();
    void onNotifierError(qint64 projectId, const QString &path, int code);
    void compareVersions(const SharedProjectState &parsed);
    QString projectKey(const QString &rest) const;

    std::unique_ptr<KIC::NotifyDispatcher> m_dispatcher;
    std::unique_ptr<SharedProjectState> m_state;
    QWeakPointer<QSettings> m_settings;
    KPallexProcessNotifyClient *m_reply;
    std::atomic<bool> m_watching{false};          // written on pool threads by the error callback
    std::optional<QVariantMap> m_unstoredFilters; // the last filters the store refused
};
