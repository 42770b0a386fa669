#pragma once
// The host application library: the application object, service domains, library loading, run
// information, the host's own hardware id and the telemetry sink.
#include <QCoreApplication>
#include <QString>

#define VODIZOD_API __attribute__((visibility("default")))

class VODIZOD_API KDomainMgr
{
public:
    // "office_config_api", "office_config_cdn": from [domains] of the host configuration.
    QString getDomainUrl(const QString &key) const;
};

// The host's application object. Every host process creates one; the module reaches the domain
// manager through it and stops when it is about to quit.
class VODIZOD_API KCoreApplication : public QCoreApplication
{
    Q_OBJECT
public:
    KCoreApplication(int &argc, char **argv);
    ~KCoreApplication() override;
    KDomainMgr *getDomainMgr();

private:
    KDomainMgr m_domainMgr;
};

class VODIZOD_API KLibraries
{
public:
    static KLibraries *getInstance();
    // A relative path is taken against the installation folder, never the working folder.
    bool load(const QString &path, const QString &sub);
};

class VODIZOD_API KPluginInfoCollector
{
public:
    static void collectRunInfoByModuleName(const QString &moduleName);
    // How often a module's run was recorded in this process.
    static int runCount(const QString &moduleName);
};

class VODIZOD_API TlmInfoCDetail
{
public:
    static QString getHdid3();
};

// The telemetry sink: appends one JSON line per event to [files]/telemetry of the host
// configuration. Looked up by the module at run time only.
extern "C" VODIZOD_API int _vodizod_tlminfo_postGeneralEvent(const char16_t *name,
                                                             const char16_t **fieldNames,
                                                             const char16_t **fieldValues,
                                                             int count, int reserved1,
                                                             int reserved2, int sampleBase);
