#pragma once
// Runs the helper process of the platform tests.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace kpallex::test {

// Runs the helper to its end; its exit code, or -1 when it did not start or finish.
int runProbe(const QStringList &arguments, QByteArray *output = nullptr);

// A helper that holds a named object until it is told to stop, is killed, or its time is up.
class ProbeHolder
{
public:
    ~ProbeHolder();
    // Starts the helper and waits until it reports the object held.
    bool start(const QStringList &arguments);
    // Closes the helper's input: a holder started with a negative time then releases and ends.
    bool finish();
    // kill -9: the process dies holding the object.
    void kill();
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace kpallex::test
