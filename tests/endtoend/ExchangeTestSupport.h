#pragma once
// What the exchange tests share: project 60 published with a version and an ids rule, a host
// process that starts the module, and the ways a test sees a run end.
#include "EndToEndFixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace endtoend {

using kpallex::test::EndToEndMachine;
using kpallex::test::HostProcess;

constexpr qint64 kProject = 60;

// Module 101 (its "size" the version) and, chosen by the ids, module 102; version 5 and later
// add module 103.
inline QByteArray versionText(qint64 version)
{
    const QByteArray times = "effective_time: 1000 expire_time: 4102444800 ";
    QByteArray text =
        "content { mg_id: 10 mg_name: \"main\" modules { id: 101 name: \"a\" " + times +
        "value { fields { key: \"size\" value { number_value: " + QByteArray::number(version) +
        " } } } } modules { id: 102 name: \"b\" " + times + "is_filtered: true } ";
    if (version >= 5)
        text += "modules { id: 103 name: \"c\" " + times + "} ";
    return text + "}";
}

// A text of a service log entry's object member, e.g. its query's "skv" or a header.
inline QString field(const QJsonObject &entry, const char *group, const char *name)
{
    return entry.value(QLatin1String(group)).toObject().value(QLatin1String(name)).toString();
}

// The whole seconds from the start of what a test made a host process do to the moment it saw
// the result. A time the module took from its clock in between, plus a delay, lies within the
// two plus that delay however long a loaded machine took: no margin is needed, and a stored time
// one second later than the delay promises falls out.
class SecondsSpan
{
public:
    SecondsSpan() : m_first(QDateTime::currentSecsSinceEpoch()), m_last(m_first) {}
    void close() { m_last = QDateTime::currentSecsSinceEpoch(); }

    ::testing::AssertionResult holds(const QDateTime &time, qint64 delaySecs) const
    {
        const qint64 secs = time.toSecsSinceEpoch();
        if (time.isValid() && secs >= m_first + delaySecs && secs <= m_last + delaySecs)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << time.toString(Qt::ISODate).toStdString() << " is not " << delaySecs
               << " s after a second from " << m_first << " to " << m_last << " (it is "
               << secs - m_first << " s after the first)";
    }

private:
    qint64 m_first;
    qint64 m_last;
};

class ExchangeTest : public ::testing::Test
{
protected:
    // The machine with version 3 of project 60 published; the ids name 102 for every device.
    void SetUp() override { SetUpMachine(EndToEndMachine::Options()); }

    void SetUpMachine(const EndToEndMachine::Options &options)
    {
        ASSERT_TRUE(m_machine.start(options));
        ASSERT_TRUE(publish(3));
        ASSERT_TRUE(kpallex::test::publishProjectSettings(
            m_machine.publishedDir(), kProject,
            QJsonObject{{QStringLiteral("rules"),
                         QJsonArray{QJsonObject{{QStringLiteral("ids"), QJsonArray{102}}}}}}));
    }

    bool publish(qint64 version)
    {
        return kpallex::test::publishVersion(m_machine.publishedDir(), kProject, version,
                                             versionText(version));
    }

    // A host process that has run `commands` after starting the module.
    std::unique_ptr<HostProcess> startHost(QStringList commands = {})
    {
        auto host = std::make_unique<HostProcess>();
        commands.prepend(QStringLiteral("init"));
        EXPECT_TRUE(host->start(commands));
        return host;
    }

    // Every run of a project ends by giving its mutex back: waits for the count-th end.
    bool waitForRunEnd(const HostProcess &host, int count = 1, int timeoutMs = 15000)
    {
        return m_machine.waitForLog(host.pid(), kProject,
                                    QStringLiteral("KPallexReply::releaseProcessMutex"),
                                    QStringLiteral("mutex unlocked"), count, timeoutMs);
    }

    // The next run's time in the project's shared state.
    QDateTime storedNextTime() const
    {
        return QDateTime::fromString(m_machine.sharedState(kProject).value(0), Qt::TextDate);
    }

    int runEnds(const HostProcess &host) const
    {
        return m_machine
            .moduleLog(host.pid(), kProject, QStringLiteral("KPallexReply::releaseProcessMutex"))
            .size();
    }

    // The error codes the completion path logged for the project, in order. The line follows
    // the mutex's release, so a test that expects `count` of them waits for them.
    QList<int> failureCodes(const HostProcess &host, int count = 0) const
    {
        const QString function = QStringLiteral("KPallexRequester::onRequestCompelete");
        if (count > 0)
            m_machine.waitForLog(host.pid(), kProject, function, QString(), count, 5000);
        else
            // A failure would have been logged right after the run's end.
            kpallex::test::waitUntil([] { return false; }, 200);
        QList<int> codes;
        for (const auto &line : m_machine.moduleLog(host.pid(), kProject, function)) {
            const int at = line.message.indexOf(QStringLiteral(", error:"));
            if (at >= 0)
                codes << line.message.mid(at + 8).section(QLatin1Char(','), 0, 0).toInt();
        }
        return codes;
    }

    EndToEndMachine m_machine;
};

} // namespace endtoend
