// A settings store that reads with an error belongs to other components too: the module's run
// writes nothing to it, says so once, and goes on; a store that reads whole keeps every value.
#include "ExchangeTestSupport.h"

#include <QFile>

using namespace endtoend;

namespace {

struct DamagedPrefix
{
    const char *name;
    QByteArray line; // put at the top of the store, before another component's section
    bool readsWithError;
};

QByteArray fixedNoise()
{
    QByteArray noise;
    for (int i = 0; i < 64; ++i)
        noise.append(static_cast<char>((i * 97 + 13) & 0xff));
    return noise + '\n';
}

const DamagedPrefix kPrefixes[] = {
    {"Quote", "\"\n", true},
    {"Nul", QByteArray("\0\n", 2), true},
    {"OpenBracket", "[\n", true},
    {"InvalidUtf8", "\xff\xfe\xc3\n", true},
    {"RandomBytes", fixedNoise(), true},
    // A lone carriage return ends an empty line: Qt reads the rest whole.
    {"CarriageReturn", "\r", false},
};

class DamagedSettingsStore : public ExchangeTest,
                             public ::testing::WithParamInterface<DamagedPrefix>
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        m_file = m_machine.settings()->fileName();
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_damaged = GetParam().line + "[otherComponent]\nkept=yes\n" + file.readAll();
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(m_damaged), m_damaged.size());
    }

    QByteArray storedBytes() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_file;
    QByteArray m_damaged;
};

TEST_P(DamagedSettingsStore, IsNeverWrittenBackAndItsOtherValuesSurviveARun)
{
    auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    const QString writeTag = QStringLiteral("KPallexConfig::writeSetting");
    if (GetParam().readsWithError) {
        EXPECT_EQ(storedBytes(), m_damaged);
        const auto lines = m_machine.moduleLog(host->pid(), 0, writeTag);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.front().level, QStringLiteral("Error"));
        EXPECT_TRUE(lines.front().message.contains(m_file)) << lines.front().message.toStdString();
    } else {
        const QSettings stored(m_file, QSettings::IniFormat);
        EXPECT_EQ(stored.value(QStringLiteral("otherComponent/kept")).toString(),
                  QStringLiteral("yes"));
        EXPECT_FALSE(stored.value(QStringLiteral("6.0/plugins/kpallex/testMagic")).isNull());
        EXPECT_FALSE(stored.value(QStringLiteral("6.0/plugins/kpallex/60/notify/notify")).isNull())
            << "the run stored its next time";
        EXPECT_TRUE(m_machine.moduleLog(host->pid(), 0, writeTag).isEmpty());
    }
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(Prefixes, DamagedSettingsStore, ::testing::ValuesIn(kPrefixes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
