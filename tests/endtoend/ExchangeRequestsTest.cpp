// What the module sends the service from a real host process: the road of a first run, and the
// query keys and headers of each kind of request.
#include "ExchangeTestSupport.h"

#include <QJsonDocument>
#include <QVariantMap>

using namespace endtoend;

namespace {

QJsonObject onlyOf(const QList<QJsonObject> &entries, const QString &kind)
{
    QJsonObject found;
    for (const QJsonObject &entry : entries) {
        if (entry.value(QLatin1String("kind")).toString() == kind) {
            EXPECT_TRUE(found.isEmpty()) << "more than one " << kind.toStdString() << " request";
            found = entry;
        }
    }
    return found;
}

TEST_F(ExchangeTest, AFirstRunProbesDownloadsTheAddressGivenAndPostsTheFiltersForTheIds)
{
    const auto host = startHost({QStringLiteral("attributes"), QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));

    const QList<QJsonObject> requests = m_machine.requestsOf(kProject);
    EXPECT_EQ(
        m_machine.kindsOf(kProject),
        (QStringList{QStringLiteral("probe"), QStringLiteral("config"), QStringLiteral("ids")}));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(requests[1].value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(requests[2].value("method").toString(), QStringLiteral("POST"));

    // The one download is of the address the probe answer named, as the module read it.
    const auto named =
        m_machine.moduleLog(host->pid(), kProject, QStringLiteral("resolveProbeData"),
                            QStringLiteral("diff URL: ,config CDN URL: "));
    ASSERT_EQ(named.size(), 1);
    EXPECT_TRUE(named[0].context().endsWith(requests[1].value("path").toString()))
        << named[0].context().toStdString();

    // The service decrypted the body with the shared key and decoded the filters: they are the
    // device and user attributes the module offers, every one as text.
    const QJsonObject attributes =
        host->waitForEvent(QStringLiteral("attributes")).value("filters").toObject();
    ASSERT_FALSE(attributes.isEmpty());
    const QJsonObject posted = requests[2].value("filters").toObject();
    EXPECT_EQ(posted.keys(), attributes.keys());
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        EXPECT_EQ(posted.value(it.key()).toString(), it.value().toVariant().toString())
            << it.key().toStdString();
    EXPECT_EQ(requests[2].value("status").toInt(), 200);

    // Module 102 is one the ids chose: its watcher hears of it.
    const QJsonObject notify = host->waitForEvent(QStringLiteral("notify"), kProject);
    EXPECT_EQ(notify.value("module").toInt(), 102);
    EXPECT_TRUE(host->quit());
}

} // namespace
