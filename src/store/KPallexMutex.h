#pragma once
// A named mutex shared by every process of the user. A project's reply holds one for a whole
// request cycle: the process that gets it runs the cycle. The object holds the underlying lock
// only while it owns the mutex; a mutex left by a process that died is taken by the next one.
#include <platform/NamedMutex.h>

#include <QString>

class KPallexMutex
{
public:
    explicit KPallexMutex(const QString &name);
    ~KPallexMutex() = default;
    KPallexMutex(const KPallexMutex &) = delete;
    KPallexMutex &operator=(const KPallexMutex &) = delete;

    // Tries to own the mutex within timeoutMs (0: one try). True when owned, also when this
    // object already owned it.
    bool tryLock(int timeoutMs);
    // Releases a held mutex; nothing when none is held.
    void unlock();
    bool isLocked() const;

    const QString &name() const { return m_name; }

private:
    QString m_name;
    // Unlocks itself when destroyed, so a reply destroyed mid-cycle releases the mutex.
    kplatform::NamedMutex m_handle;
};
