// The provisioning file: read when only its owner may reach it, refused otherwise, and no secret
// of it ever reaches a log line.
#include "foundation/KPallexProvisioning.h"
#include "foundation/KPallexConfig.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

using namespace kpallex::test;

namespace {

QString provisionedPath()
{
    return root() + QStringLiteral("/provisioning.ini");
}

QStringList secretsOf(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    QStringList secrets;
    for (const char *key : {"keys/skv", "keys/skvTest", "keys/responseKey", "keys/responseKeyTest",
                            "keys/fileKey", "keys/iv", "test/accessCode"})
        secrets.append(file.value(QLatin1String(key)).toString());
    return secrets;
}

void expectNoSecretInTheLog(const QStringList &secrets)
{
    const QByteArray log = readLogText();
    for (const QString &secret : secrets) {
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(log.contains(secret.toUtf8())) << "a secret reached the log";
    }
}

class Provisioning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(logFilePath());
        writeHostConfig(writeProvisioning(testAccessCode()) +
                        QStringList{QStringLiteral("files/log=") + logFilePath()});
    }
};

} // namespace

TEST_F(Provisioning, ReadsEveryValueOfAPrivateFile)
{
    const KPallexProvisioning provisioning = KPallexProvisioning::readFile(provisionedPath());
    const QStringList secrets = secretsOf(provisionedPath());
    EXPECT_EQ((QStringList{provisioning.skv, provisioning.skvTest, provisioning.responseKey,
                           provisioning.responseKeyTest, provisioning.fileKey, provisioning.iv,
                           provisioning.accessCode}),
              secrets);
    EXPECT_EQ(provisioning.skv.size(), 10);
    EXPECT_EQ(provisioning.fileKey.size(), 16);
    EXPECT_EQ(provisioning.accessCode, testAccessCode());
}

TEST_F(Provisioning, RefusesAFileOthersMayReadAndSaysSoWithoutItsSecrets)
{
    const QStringList secrets = secretsOf(provisionedPath());
    for (const QFileDevice::Permissions extra :
         {QFileDevice::Permissions(QFileDevice::ReadGroup),
          QFileDevice::Permissions(QFileDevice::ReadOther),
          QFileDevice::Permissions(QFileDevice::WriteOther)}) {
        QFile::setPermissions(provisionedPath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | extra);
        const KPallexProvisioning provisioning = KPallexProvisioning::readFile(provisionedPath());
        EXPECT_TRUE(provisioning.accessCode.isEmpty());
        EXPECT_TRUE(provisioning.fileKey.isEmpty());
        EXPECT_TRUE(provisioning.skv.isEmpty());
    }
    const QList<LogLine> lines = readLogLines();
    ASSERT_EQ(lines.size(), 3);
    for (const LogLine &line : lines)
        EXPECT_EQ(line.level, QStringLiteral("Error")) << "the module is left without its keys";
    EXPECT_TRUE(lines[0].message.contains(QStringLiteral("refused")));
    EXPECT_TRUE(lines[0].message.contains(provisionedPath()));
    expectNoSecretInTheLog(secrets);
}

TEST_F(Provisioning, NoFileGivesNoSecrets)
{
    const KPallexProvisioning provisioning =
        KPallexProvisioning::readFile(root() + QStringLiteral("/none.ini"));
    EXPECT_TRUE(provisioning.accessCode.isEmpty());
    EXPECT_TRUE(provisioning.responseKey.isEmpty());
    EXPECT_TRUE(KPallexProvisioning::readFile(QString()).iv.isEmpty());
}

TEST_F(Provisioning, MalformedAccessCodeReadsAsNone)
{
    for (const char *code :
         {"short", "Tq7ZkV2mW9xR4bN8cL1pY6sH3dF0gJ5a1", "Tq7ZkV2mW9xR4bN8cL1pY6sH3dF0gJ5-",
          "Tq7ZkV2mW9xR4bN8cL1pY6sH3dF0gJ5é"}) {
        {
            QSettings file(provisionedPath(), QSettings::IniFormat);
            file.setValue(QStringLiteral("test/accessCode"), QString::fromUtf8(code));
        }
        EXPECT_TRUE(KPallexProvisioning::readFile(provisionedPath()).accessCode.isEmpty()) << code;
        EXPECT_FALSE(readLogText().contains(code));
    }
}

TEST_F(Provisioning, TestModeLoadLogsNoSecret)
{
    const KPallexProvisioning &held = KPallexProvisioning::current();
    const QStringList secrets = {held.skv,     held.skvTest, held.responseKey, held.responseKeyTest,
                                 held.fileKey, held.iv,      held.accessCode};
    writeSettings({{"testMagic", held.accessCode}, {"testMode", true}});
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    KPallexConfig config(store);
    config.load();
    ASSERT_TRUE(config.isTestMode());
    // A refused file logs its refusal, again without a secret.
    QFile::setPermissions(provisionedPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup);
    KPallexProvisioning::readFile(provisionedPath());
    EXPECT_FALSE(readLogText().isEmpty());
    expectNoSecretInTheLog(secrets);
    expectNoSecretInTheLog(secretsOf(provisionedPath()));
}

TEST(KPallexSecrets, CompareWholeTexts)
{
    EXPECT_TRUE(secretsEqual(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_FALSE(secretsEqual(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_FALSE(secretsEqual(QStringLiteral("abc"), QStringLiteral("abcd")));
    EXPECT_FALSE(secretsEqual(QString(), QStringLiteral("a")));
}
