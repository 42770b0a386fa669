#pragma once
// What the script API's in-process tests share: a manager that serves data from a table and
// records the watches it is asked for, and the host's real script engine with the module's
// extension object registered under "orrery", whose pages' console lines are collected.
#include "jsapi/KJObjOrrery.h"
#include "jsapi/KOrreryJsApiHandle.h"

#include <KPallexData.h>
#include <KPallexDataEx.h>
#include <KPallexManager.h>

#include <jscore/ZebJsEngine.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace jsapi {

constexpr qint64 kDefaultProject = 60;

// A module whose values are {"a": value}.
QSharedPointer<KPallexData> module(qint64 id, double value);
// A group holding the given children, in order.
QSharedPointer<KPallexData> group(qint64 id, const QList<QSharedPointer<KPallexData>> &children);

class FakeManager : public KPallexManager
{
public:
    struct Watch
    {
        qint64 projectId; // kDefaultProject also when the project was left to the manager
        bool namedProject;
        qint64 moduleId;
        QPointer<QObject> receiver;
        QString slot;
    };

    KOrreryJsApiHandle *handle = nullptr;
    QMap<QPair<qint64, qint64>, QSharedPointer<KPallexData>> nodes;
    QList<Watch> watches;

    void put(qint64 projectId, const QSharedPointer<KPallexData> &node)
    {
        nodes[{projectId, node->id()}] = node;
    }

    KOrreryJsApiHandle *jsApiHandle() override { return handle; }
    void init() override {}
    void addWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                  const QString &slot) override
    {
        watches.append({projectId, true, moduleId, receiver, slot});
    }
    void addWatch(qint64 moduleId, QObject *receiver, const QString &slot) override
    {
        watches.append({kDefaultProject, false, moduleId, receiver, slot});
    }
    void removeWatch(qint64, qint64, QObject *, const QString &) override {}
    void removeWatch(qint64, QObject *, const QString &) override {}
    void addFilter(qint64, const QString &, const QVariant &) override {}
    void addFilter(const QString &, const QVariant &) override {}
    void removeFilter(qint64, const QString &) override {}
    void removeFilter(const QString &) override {}
    QSharedPointer<KPallexData> getData(qint64 projectId, qint64 id) override
    {
        return nodes.value({projectId, id});
    }
    QSharedPointer<KPallexData> getData(qint64 id) override { return getData(kDefaultProject, id); }
    QSharedPointer<KPallexDataEx> getDataEx(qint64 projectId, qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataEx(qint64 id) override
    {
        return getDataEx(kDefaultProject, id);
    }
    void addAllRequest() override {}
    void addInitFinishedWatch(QObject *, const QString &) override {}
    void addInitFinishedWatch(qint64, QObject *, const QString &) override {}
    bool isInited() override { return true; }
    bool isInited(qint64) override { return true; }
    bool addProjectCacheLoadedWatch(QObject *, std::function<void(int, bool)>) override
    {
        return false;
    }
    void pushMessage(const KPallexMessageHeaders &, const QByteArray &) override {}
    void pushMessageList(const KPallexMessageList &) override {}
    QString getTranslation(const QString &, qint64, const QString &defaultText) override
    {
        return defaultText;
    }
    QVariantMap getTranslations(const QString &, qint64) override { return {}; }
    void requestAccountChanged(qint64) override {}
};

// Sends change notices the way a project's module notifier does.
class Notifier : public QObject
{
    Q_OBJECT
public:
    // Connects the watch's receiver as the reply connects it: by its registration text.
    bool connectWatch(const FakeManager::Watch &watch);

signals:
    void onNotify(qint64 projectId, qint64 moduleId);
};

// The module's script object behind the host's engine, reading through a FakeManager.
class ScriptApiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a page whose code starts with the helpers `attempt(name, args)` and `report(tag)`.
    void open(const QString &name, const QString &code);
    void eval(const QString &name, const QString &code);
    // The console lines a page printed, and the errors that reached its top.
    QStringList lines(const QString &page) const { return m_lines.value(page); }
    QStringList errors(const QString &page) const { return m_errors.value(page); }
    void clearLines() { m_lines.clear(); }

    FakeManager m_manager;
    std::unique_ptr<KOrreryJsApiHandle> m_handle;
    std::unique_ptr<ZebJsEngine> m_engine;
    QMap<QString, QStringList> m_lines;
    QMap<QString, QStringList> m_errors;
};

} // namespace jsapi
