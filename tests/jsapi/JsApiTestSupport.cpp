/*
 * Sets up and takes down the engine, the handle and the fake manager around each test, and builds
 * the data nodes the manager serves. A test puts nodes into the manager, opens pages that call the
 * script object and reads back their lines; a recorded watch is fired by connecting it to a
 * Notifier.
 */
#include "JsApiTestSupport.h"

#include "exchange/KPallexValue.h"
#include "store/KPallexDataExImpl.h"
#include "store/KPallexDataImpl.h"

namespace jsapi {

namespace {

// Placed by open() in front of the page's code. An undefined result is turned into a text because
// JSON.stringify leaves out a property whose value is undefined, which would print {}.
constexpr char kHelpers[] = R"JS(
function attempt(name, args) {
    try {
        var result = orrery[name].apply(orrery, args);
        console.log(JSON.stringify({ answer: result === undefined ? "undefined" : result }));
    } catch (e) {
        console.log(JSON.stringify({ error: e.message }));
    }
}
function report(tag) {
    return function (text) { console.log(tag + " " + text); };
}
)JS";

} // namespace

QSharedPointer<KPallexData> module(qint64 id, double value)
{
    auto number = QSharedPointer<KPallexValue>::create();
    number->setNumber(value);
    auto node = QSharedPointer<KPallexDataImpl>::create();
    node->setData(id, QStringLiteral("m"), 0, 4102444800LL, {{QStringLiteral("a"), number}}, false);
    return node;
}

QSharedPointer<KPallexData> group(qint64 id, const QList<QSharedPointer<KPallexData>> &children)
{
    auto node = QSharedPointer<KPallexDataImpl>::create();
    node->setData(id, QStringLiteral("g"), 0, 4102444800LL, {}, true);
    for (const QSharedPointer<KPallexData> &child : children)
        node->addChild(child);
    return node;
}

QSharedPointer<KPallexDataEx> FakeManager::getDataEx(qint64 projectId, qint64 id)
{
    const QSharedPointer<KPallexData> node = getData(projectId, id);
    if (!node)
        return nullptr;
    return QSharedPointer<KPallexDataExImpl>::create(node, QVariantMap());
}

bool Notifier::connectWatch(const FakeManager::Watch &watch)
{
    // The leading 2 is the mark Qt's SIGNAL macro puts before a signature; the slot text must
    // bring its own mark.
    return QObject::connect(this, "2onNotify(qint64, qint64)", watch.receiver,
                            watch.slot.toLatin1().constData()) != QMetaObject::Connection();
}

void ScriptApiTest::SetUp()
{
    m_handle = std::make_unique<KOrreryJsApiHandle>();
    m_manager.handle = m_handle.get();
    KOrreryJsApiHandle::setManager(&m_manager);
    m_engine = std::make_unique<ZebJsEngine>();
    QObject::connect(m_engine.get(), &ZebJsEngine::pageText,
                     [this](const QString &page, const QString &text) { m_lines[page] << text; });
    QObject::connect(m_engine.get(), &ZebJsEngine::pageError,
                     [this](const QString &page, const QString &text) { m_errors[page] << text; });
    // Comes after the engine is made because the factory answers E_FAIL as long as none exists.
    ASSERT_EQ(GetExtensionJsApiObj()(reinterpret_cast<std::intptr_t>(u"orrery"), 0), S_OK);
}

void ScriptApiTest::TearDown()
{
    // The engine goes first, so that its pages end while the handle and the manager are still
    // there.
    m_engine.reset();
    m_handle.reset();
    KOrreryJsApiHandle::setManager(nullptr);
}

void ScriptApiTest::open(const QString &name, const QString &code)
{
    QString refusal;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(m_engine->openPage(name, QLatin1String(kHelpers) + code, &refusal))
        << refusal.toStdString();
}

void ScriptApiTest::eval(const QString &name, const QString &code)
{
    ASSERT_TRUE(m_engine->evaluate(name, code));
}

} // namespace jsapi
