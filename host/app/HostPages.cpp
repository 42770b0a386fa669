/*
 * Runs named script pages in one engine and reports their text and failures as signals. The engine
 * is made on first need, by the start setting or by opening a page, and making it also calls the
 * module's extension factory. Evaluating and closing never make it, so until then they report a
 * missing page.
 */
#include "HostPages.h"

#include "HostModule.h"

#include <jscore/ZebJsEngine.h>
#include <tolk/tolk.h>

#include <QFile>

namespace {

// A page is a script a person wrote, not data: larger files are refused unread.
constexpr qint64 kMaxPageFileSize = 16 * 1024 * 1024;

// The cast to 32 unsigned bits keeps a negative status at eight digits: -1 gives 0xffffffff, 0
// gives 0x00000000.
QString statusText(HRESULT status)
{
    return QStringLiteral("0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
}

} // namespace

HostPages::HostPages(const HostModule &module, QObject *parent) : QObject(parent), m_module(module)
{
}

HostPages::~HostPages()
{
    // Pages go before the module's objects could call into them at exit.
    delete m_engine;
}

void HostPages::start()
{
    if (tolk::config::value(QStringLiteral("script/engine"), false).toBool())
        engine();
}

ZebJsEngine &HostPages::engine()
{
    if (m_engine != nullptr)
        return *m_engine;
    m_engine = new ZebJsEngine;
    connect(m_engine, &ZebJsEngine::pageText, this,
            [this](const QString &page, const QString &text) { printPage("page", page, text); });
    connect(
        m_engine, &ZebJsEngine::pageError, this,
        [this](const QString &page, const QString &text) { printPage("pageError", page, text); });
    // The engine is already stored and connected here. A failed status is reported once and the
    // engine kept, so later calls return it without trying the factory again.
    const HRESULT status = callFactory();
    if (status != S_OK)
        emit error(QStringLiteral("the module's extension object was not made: ") +
                   statusText(status));
    return *m_engine;
}

void HostPages::printPage(const char *event, const QString &page, const QString &text)
{
    emit this->event({{QStringLiteral("event"), QLatin1String(event)},
                      {QStringLiteral("page"), page},
                      {QStringLiteral("text"), text}});
}

void HostPages::open(const QString &name, const QString &file)
{
    QFile script(file);
    if (!script.open(QIODevice::ReadOnly) || script.size() > kMaxPageFileSize) {
        emit error(QStringLiteral("page: cannot read ") + file);
        return;
    }
    const QString code = QString::fromUtf8(script.readAll());
    QString refusal;
    if (!engine().openPage(name, code, &refusal))
        emit error(QStringLiteral("page: ") + refusal);
}

void HostPages::evaluate(const QString &name, const QString &code)
{
    if (m_engine == nullptr || !m_engine->evaluate(name, code))
        emit error(QStringLiteral("page-eval: no page ") + name);
}

void HostPages::close(const QString &name)
{
    if (m_engine == nullptr || !m_engine->closePage(name))
        emit error(QStringLiteral("page-close: no page ") + name);
}

// The name is static, so the address passed on stays valid after the return; without a factory the
// status is E_POINTER.
HRESULT HostPages::callFactory() const
{
    // The global name as UTF-16 text, and 0.
    static const char16_t name[] = u"orrery";
    const JsExtensionFactory factory = m_module.extensionFactory();
    return factory ? factory(reinterpret_cast<std::intptr_t>(name), 0) : E_POINTER;
}

// Calls the factory again without making an engine, and sends the status as an event even when the
// call failed.
void HostPages::createExtension()
{
    emit event({{QStringLiteral("event"), QStringLiteral("extension")},
                {QStringLiteral("status"), statusText(callFactory())}});
}
