/*
 * Checks what the manager singleton offers without a start-up: the exported getter, casts by class
 * name, the script handle, the registered meta types, its answers while it holds no data and the
 * order of its method table. The cases reach the same object through GetKPallexManagerInstance()
 * and KPallexManagerImpl::instance(), and none of them calls init(), which the empty answers
 * depend on.
 */
#include "engine/KPallexManagerImpl.h"
#include "jsapi/KOrreryJsApiHandle.h"

#include "KPallexData.h"
#include "KPallexDataEx.h"
#include "KPallexExport.h"
#include "TestEnvironment.h"

#include <vodizod/vodizod.h>

#include <QMetaMethod>
#include <QMetaType>

#include <gtest/gtest.h>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

TEST(ManagerInstance, IsOneObjectAndEveryCallReportsTheRun)
{
    // Compared as a difference, because other cases in the same process call the getter too: a
    // count of 4 before has to be 6 after the two calls.
    const int before = KPluginInfoCollector::runCount(QStringLiteral("kpallex"));
    KPallexManager *first = GetKPallexManagerInstance();
    KPallexManager *second = GetKPallexManagerInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(KPluginInfoCollector::runCount(QStringLiteral("kpallex")), before + 2);
}

TEST(ManagerInstance, CastsToTheInterfaceTheHostWasGiven)
{
    KPallexManager *manager = GetKPallexManagerInstance();
    KPallexManagerImpl *impl = KPallexManagerImpl::instance();
    // With several base classes, the interface and the QObject part can lie at different addresses
    // inside the object. Each name therefore has to give the pointer adjusted to its own type, and
    // comparing as void * checks the address itself.
    EXPECT_EQ(impl->qt_metacast("KPallexManager"), static_cast<void *>(manager));
    EXPECT_EQ(impl->qt_metacast("KPallexManagerImpl"), static_cast<void *>(impl));
    EXPECT_EQ(impl->qt_metacast("QObject"), static_cast<void *>(static_cast<QObject *>(impl)));
    // A class name that is not among its bases gives null, so a caller can tell a failed cast.
    EXPECT_EQ(impl->qt_metacast("KPallexCore"), nullptr);
}

TEST(ManagerInstance, OwnsTheScriptHandle)
{
    KPallexManager *manager = GetKPallexManagerInstance();
    KOrreryJsApiHandle *handle = manager->jsApiHandle();
    ASSERT_NE(handle, nullptr);
    // As a QObject child the handle is deleted with its parent, so a caller must not delete it.
    EXPECT_EQ(handle->parent(), KPallexManagerImpl::instance());
    EXPECT_EQ(manager->jsApiHandle(), handle);
}

TEST(ManagerInstance, RegistersTheTypesItsQueuedSignalsCarry)
{
    // Creating the instance has to be enough to register these names. A queued connection copies
    // its arguments by meta type, and Qt cannot queue a type that it does not know.
    KPallexManagerImpl::instance();
    EXPECT_NE(QMetaType::type("KPallexItem"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("QPointer<QObject>"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("KPallexMessageList"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("RawMessage"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("KPallexDataImpl"), QMetaType::UnknownType);

    QObject target;
    const QVariant guarded = QVariant::fromValue(QPointer<QObject>(&target));
    EXPECT_EQ(guarded.value<QObject *>(), &target) << "the guarded pointer converts to QObject*";
}

TEST(ManagerInstance, AnswersEmptyBeforeStartUp)
{
    // Without data the lookups give null objects, while getTranslation() hands back the fallback
    // text passed as its third argument.
    KPallexManager *manager = GetKPallexManagerInstance();
    EXPECT_TRUE(manager->getData(60, 1).isNull());
    EXPECT_TRUE(manager->getData(1).isNull());
    EXPECT_TRUE(manager->getDataEx(60, 1).isNull());
    EXPECT_FALSE(manager->isInited());
    EXPECT_FALSE(manager->isInited(60));
    EXPECT_EQ(manager->getTranslation(QStringLiteral("k"), 60, QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    EXPECT_TRUE(manager->getTranslations(QStringLiteral("k"), 60).isEmpty());
}

// The signals and slots in the order of the meta-object's method table; the meta-object names
// 64-bit integers "qlonglong" and still finds a signature written with "qint64".
TEST(ManagerInstance, ListsItsSignalsAndSlotsInTableOrder)
{
    // methodOffset() skips the inherited methods, so the list starts at the class's own first
    // signal. Signals come before slots in the table, which is why clean() and onInitFinished()
    // stand last.
    const QMetaObject *meta = KPallexManagerImpl::instance()->metaObject();
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods << QString::fromLatin1(meta->method(i).methodSignature());
    const QStringList expected{
        "addRequestOnThread(KPallexItem)",
        "startRequestOnThread(qlonglong)",
        "accountChangedRequestOnThread(qlonglong)",
        "addWatchOnThread(qlonglong,qlonglong,QPointer<QObject>,QString)",
        "removeWatchOnThread(qlonglong,qlonglong,QPointer<QObject>,QString)",
        "initFiltersOnThread(qlonglong,QVariantMap)",
        "addFilterOnThread(qlonglong,QString,QVariant)",
        "removeFilterOnThread(qlonglong,QString)",
        "initFinished(qlonglong)",
        "projectCacheLoaded(int,bool)",
        "messageReceived(RawMessage)",
        "messagelistReceived(KPallexMessageList)",
        "clean()",
        "onInitFinished(qlonglong)",
    };
    // Joined into one text, so that an added, missing or moved method shows up in a single failure
    // message.
    EXPECT_EQ(methods.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(meta->indexOfSignal("initFinished(qlonglong)"),
              meta->indexOfSignal("initFinished(qint64)"));
}

} // namespace
