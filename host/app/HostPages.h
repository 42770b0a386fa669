#pragma once
// The host program's pages: scripts run in the host's script engine, which shows them the
// module's extension object as `orrery`. The engine is made by the first page command, or at
// start-up when the host configuration says "[script] engine=true"; until then the process has
// none, as a suite process that runs no pages.
#include <platform/OleAuto.h>

#include <QJsonObject>
#include <QObject>
#include <QString>

class HostModule;
class ZebJsEngine;

class HostPages : public QObject
{
    Q_OBJECT
public:
    explicit HostPages(const HostModule &module, QObject *parent = nullptr);
    ~HostPages() override;

    // Makes the engine now when the host configuration asks for it.
    void start();

    // The page commands; each reports a bad form through `error`.
    void open(const QString &name, const QString &file);
    void evaluate(const QString &name, const QString &code);
    void close(const QString &name);
    // Calls the module's extension factory as the engine does, with or without an engine.
    void createExtension();

signals:
    void event(const QJsonObject &event);
    void error(const QString &text);

private:
    ZebJsEngine &engine();
    HRESULT callFactory() const;
    void printPage(const char *event, const QString &page, const QString &text);

    const HostModule &m_module;
    ZebJsEngine *m_engine = nullptr;
};
