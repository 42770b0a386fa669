#pragma once
// What the page tests share: project 60 (and 61) published with modules and groups, a host
// process with one or more pages, and what the pages print.
//
// Project 60, version v:
//   module 5 {"size": v}, module 7 {"project": 60}
//   group 10: group 11 (module 111), then module 101 -- its first child is a group
//   group 20: module 201 {"size": v}, module 202
//   group 30: module 301 while v < 5, then nothing
// Project 61 is not served by this host: a read of it finds nothing.
#include "EndToEndFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pages {

using kpallex::test::EndToEndMachine;
using kpallex::test::HostProcess;

constexpr qint64 kProject = 60;

inline QByteArray module(qint64 id, const QByteArray &key, qint64 value)
{
    return "modules { id: " + QByteArray::number(id) +
           " name: \"m\" effective_time: 1000 expire_time: 4102444800 value { fields { key: \"" +
           key + "\" value { number_value: " + QByteArray::number(value) + " } } } } ";
}

inline QByteArray versionText(qint64 version)
{
    QByteArray text = "content { mg_id: 1 mg_name: \"top\" " + module(5, "size", version) +
                      module(7, "project", kProject) + "} ";
    text += "content { mg_id: 10 mg_name: \"nested\" sub { mg_id: 11 mg_name: \"inner\" " +
            module(111, "size", version) + "} " + module(101, "size", version) + "} ";
    text += "content { mg_id: 20 mg_name: \"plain\" " + module(201, "size", version) +
            module(202, "size", 0) + "} ";
    text += "content { mg_id: 30 mg_name: \"fading\" ";
    if (version < 5)
        text += module(301, "size", version);
    return text + "}";
}

// What `attempt` printed: the answer, its result object's data text, or the Error's message.
inline QJsonObject answerOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8())
        .object()
        .value(QStringLiteral("answer"))
        .toObject();
}

inline QString resultOf(const QString &line)
{
    return answerOf(line).value(QStringLiteral("result")).toString();
}

inline QString errorOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8())
        .object()
        .value(QStringLiteral("error"))
        .toString();
}

// Helpers every page has: `attempt` prints what a call answered or threw, as JSON.
constexpr char kPageHelpers[] = R"JS(
function attempt(name, args) {
    try {
        var result = orrery[name].apply(orrery, args);
        console.log(JSON.stringify({ answer: result === undefined ? "undefined" : result }));
    } catch (e) {
        console.log(JSON.stringify({ error: e.message, isError: e instanceof Error }));
    }
}
function report(tag) {
    return function (text) { console.log(tag + " " + text); };
}
)JS";

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_machine.start());
        ASSERT_TRUE(publish(3));
        ASSERT_TRUE(m_files.isValid());
        m_helpers = m_files.filePath(QStringLiteral("helpers.js"));
        QFile file(m_helpers);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPageHelpers);
    }

    bool publish(qint64 version)
    {
        return kpallex::test::publishVersion(m_machine.publishedDir(), kProject, version,
                                             versionText(version));
    }

    // Publishes a version and tells the running host of it, as the service's push does.
    void publishAndPush(HostProcess &host, qint64 version)
    {
        ASSERT_TRUE(publish(version));
        host.send(QStringLiteral(
                      R"(push {"action":"orrery_cmd"} {"op":2,"id":%1,"data":{"pid":60,"ver":%2}})")
                      .arg(100 + version)
                      .arg(version));
    }

    // A host whose projects have their data, with the pages opened.
    std::unique_ptr<HostProcess> startHost(const QStringList &pageNames = {"p"},
                                           const QStringList &arguments = {})
    {
        auto host = std::make_unique<HostProcess>();
        EXPECT_TRUE(host->start({QStringLiteral("init")}, arguments));
        EXPECT_FALSE(host->waitForEvent(QStringLiteral("initFinished"), kProject).isEmpty());
        for (const QString &name : pageNames)
            host->send(QStringLiteral("page %1 %2").arg(name, m_helpers));
        return host;
    }

    // Runs code in a page and waits for the count-th console line of the host.
    QString run(HostProcess &host, const QString &code, const QString &page = "p")
    {
        const int before = host.events(QStringLiteral("page")).size();
        host.send(QStringLiteral("page-eval %1 %2").arg(page, code));
        return pageText(host, before + 1);
    }

    // Runs code in a page and returns the console lines that follow, up to and with `last`.
    QStringList runUntil(HostProcess &host, const QString &code, const QString &page,
                         const QString &last = QStringLiteral("sent"))
    {
        const int before = host.events(QStringLiteral("page")).size();
        host.send(QStringLiteral("page-eval %1 %2").arg(page, code));
        QStringList printed;
        for (int count = before + 1; printed.isEmpty() || printed.last() != last; ++count) {
            const QString text = pageText(host, count);
            if (text.isEmpty())
                break;
            printed << text;
        }
        return printed;
    }

    // The text of the count-th console line, or empty when it does not come.
    static QString pageText(HostProcess &host, int count, int timeoutMs = 15000)
    {
        return host.waitForEvent(QStringLiteral("page"), -1, count, timeoutMs)
            .value(QStringLiteral("text"))
            .toString();
    }

    static QJsonObject parsed(const QString &text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // The lines a page printed that start with a tag, without the tag.
    static QStringList linesOf(const HostProcess &host, const QString &tag)
    {
        QStringList lines;
        for (const QJsonObject &event : host.events(QStringLiteral("page"))) {
            const QString text = event.value(QStringLiteral("text")).toString();
            if (text.startsWith(tag + QLatin1Char(' ')))
                lines << text.mid(tag.size() + 1);
        }
        return lines;
    }

    EndToEndMachine m_machine;
    QTemporaryDir m_files;
    QString m_helpers;
};

} // namespace pages
