#include "engine/KPallexProjectRegistry.h"

#include "KPallexExport.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace KPallexProjectRegistry;

struct RegistryCase
{
    const char *name;
    // The cloud value "doverozoda/common/vane_switch"; nullopt: the host gives none.
    std::optional<QString> productSwitch;
    // The project ids of the item table, in the order forEachProject visits them.
    QList<qint64> visited;
    // The ids supportProject must answer true for; every other id of `asked` must give false.
    QList<qint64> served;
};

// Names the case in test lists instead of dumping its bytes.
void PrintTo(const RegistryCase &row, std::ostream *out)
{
    *out << row.name;
}

const QList<qint64> asked{0, 5, 60, 128, 7};

class ProjectRegistry : public ::testing::TestWithParam<RegistryCase>
{
protected:
    void SetUp() override
    {
        QStringList config = kpallex::test::writeProvisioning();
        if (GetParam().productSwitch)
            config << QStringLiteral("cloud/doverozoda/common/vane_switch=") +
                          *GetParam().productSwitch;
        kpallex::test::writeHostConfig(config);
    }
};

TEST_P(ProjectRegistry, ServesTheProjectsTheSwitchGivesInAscendingOrder)
{
    const RegistryCase &row = GetParam();
    QList<qint64> visited;
    forEachProject([&visited](qint64 id) { visited.append(id); });
    EXPECT_EQ(visited, row.visited);
    EXPECT_EQ(projectItemMap().keys(), row.visited);
    for (const qint64 id : asked)
        EXPECT_EQ(supportProject(id), row.served.contains(id)) << "project " << id;
}

const RegistryCase registryCases[] = {
    {"NoValue", std::nullopt, {60, 128}, {60, 128}},
    {"EmptyText", QString(), {60, 128}, {60, 128}},
    {"TextThatIsNotJson", QStringLiteral("kpallex 60 128"), {60, 128}, {60, 128}},
    {"JsonArray", QStringLiteral("[60, 128]"), {60, 128}, {60, 128}},
    {"OwnListWithoutTheSecondRequiredProject",
     QStringLiteral(R"({"kpallex":[60]})"),
     {60, 128},
     {60, 128}},
    {"OtherClientHoldsTheSecondRequiredProject",
     QStringLiteral(R"({"kpallex":[60],"korrery":[128]})"),
     {60},
     {60}},
    {"OtherClientHoldsBothRequiredProjects",
     QStringLiteral(R"({"kpallex":[],"korrery":[60,128]})"),
     {},
     {}},
    {"ExtraProjectVisitedFirst",
     QStringLiteral(R"({"kpallex":[60,128,5]})"),
     {5, 60, 128},
     {5, 60, 128}},
    {"TextElementBecomesAnInvalidProjectZero",
     QStringLiteral(R"({"kpallex":[60,"x",128]})"),
     {0, 60, 128},
     {60, 128}},
    {"FractionBecomesAnInvalidProjectZero",
     QStringLiteral(R"({"kpallex":[60.5,60,128]})"),
     {0, 60, 128},
     {60, 128}},
    {"RepeatedProjectStandsOnce",
     QStringLiteral(R"({"kpallex":[128,60,60]})"),
     {60, 128},
     {60, 128}},
    {"OwnValueNotAListWithOtherClientCovering",
     QStringLiteral(R"({"kpallex":"60,128","korrery":[60,128]})"),
     {},
     {}},
    {"OwnValueNotAListFallsBack", QStringLiteral(R"({"kpallex":{"id":5}})"), {60, 128}, {60, 128}},
    {"OtherClientNotAList",
     QStringLiteral(R"({"kpallex":[60,128,7],"korrery":5})"),
     {7, 60, 128},
     {7, 60, 128}},
};

INSTANTIATE_TEST_SUITE_P(Switch, ProjectRegistry, ::testing::ValuesIn(registryCases),
                         [](const ::testing::TestParamInfo<RegistryCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ProjectRegistryItems, CarryTheProvisionedKeysTheIntervalAndTheContentType)
{
    const QStringList provisioning = kpallex::test::writeProvisioning();
    kpallex::test::writeHostConfig(provisioning);
    const QString file = provisioning.first().section(QLatin1Char('='), 1);
    const QSettings keys(file, QSettings::IniFormat);

    KPallexItem item = projectItem(60);
    ASSERT_TRUE(item.isValid());
    EXPECT_EQ(item.id(), 60);
    EXPECT_EQ(item.interval(), 3600);
    EXPECT_EQ(item.contentType(), QStringLiteral("application/x-protobuf"));
    EXPECT_EQ(item.skv(), keys.value("keys/skv").toString());
    EXPECT_EQ(item.responseKey(), keys.value("keys/responseKey").toString());
    EXPECT_EQ(item.fileKey(), keys.value("keys/fileKey").toString());
    EXPECT_EQ(item.iv(), keys.value("keys/iv").toString());
    EXPECT_EQ(item.skv().size(), 10);
    EXPECT_EQ(item.responseKey().size(), 16);

    item.setTestMode(true);
    EXPECT_EQ(item.skv(), keys.value("keys/skvTest").toString());
    EXPECT_EQ(item.responseKey(), keys.value("keys/responseKeyTest").toString());
    EXPECT_EQ(item.fileKey(), keys.value("keys/fileKey").toString()) << "no test form";

    EXPECT_EQ(projectItem(128).skv(), projectItem(60).skv()) << "one set of keys for all";
}

TEST(ProjectRegistryItems, AreKeylessWhenTheProvisioningFileIsReadableByOthers)
{
    const QStringList provisioning = kpallex::test::writeProvisioning();
    const QString file = provisioning.first().section(QLatin1Char('='), 1);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
    kpallex::test::writeHostConfig(provisioning);

    const KPallexItem item = projectItem(60);
    EXPECT_TRUE(item.isValid());
    EXPECT_TRUE(item.skv().isEmpty());
    EXPECT_TRUE(item.responseKey().isEmpty());
    EXPECT_TRUE(item.fileKey().isEmpty());
    EXPECT_TRUE(item.iv().isEmpty());
}

TEST(ProjectRegistryItems, AreKeylessWithoutAProvisioningFile)
{
    kpallex::test::writeHostConfig({});
    EXPECT_TRUE(supportProject(60));
    EXPECT_TRUE(projectItem(60).fileKey().isEmpty());
}

TEST(ProjectRegistryItems, AnUnregisteredIdGivesTheDefaultItem)
{
    kpallex::test::writeHostConfig(kpallex::test::writeProvisioning());
    const KPallexItem item = projectItem(61);
    EXPECT_EQ(item.id(), 0);
    EXPECT_FALSE(item.isValid());
    EXPECT_EQ(item.interval(), 3600);
    EXPECT_TRUE(item.skv().isEmpty());
    EXPECT_TRUE(item.responseKey().isEmpty());
    EXPECT_TRUE(item.contentType().isEmpty());
    EXPECT_FALSE(item.testMode());
}

TEST(ProjectRegistryTables, KeepTheSwitchOfTheFirstReadForTheLifeOfTheProcess)
{
    kpallex::test::writeHostConfig(
        {QStringLiteral(R"(cloud/doverozoda/common/vane_switch={"kpallex":[60,128,5]})")});
    EXPECT_EQ(projectIds(), (QList<qint64>{60, 128, 5})) << "the list in switch order";
    kpallex::test::writeHostConfig({});
    EXPECT_TRUE(supportProject(5));
    EXPECT_EQ(productProjectMap().value(QStringLiteral("korrery")), QList<qint64>{});
}

TEST(ProjectRegistryRules, AnEmptyRequiredListAlwaysPasses)
{
    EXPECT_TRUE(coversRequiredProjects({}, {}));
    EXPECT_FALSE(coversRequiredProjects({60}, {}));
    EXPECT_TRUE(coversRequiredProjects(
        {60, 128}, {{QStringLiteral("korrery"), {128}}, {QStringLiteral("kpallex"), {60}}}));
}

TEST(ProjectRegistryRules, AnEmptyProductKeyOrSwitchInsertsNothing)
{
    const QJsonObject productSwitch{{QStringLiteral(""), QJsonArray{1}}};
    ProductProjectMap map;
    parseProjectIdArray(productSwitch, map, QString());
    parseProjectIdArray(QJsonObject(), map, QStringLiteral("kpallex"));
    EXPECT_TRUE(map.isEmpty());
}

TEST(ProjectRegistryRules, AnEmptyVisitorIsNotCalled)
{
    kpallex::test::writeHostConfig({});
    forEachProject(std::function<void(qint64)>());
    EXPECT_EQ(defaultProjectId(), 60);
}

} // namespace
