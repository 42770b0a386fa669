#pragma once
// The module as the host loads it: from the newest "kpallex_<version>" folder beside the host
// program, by absolute path, with its three entry points resolved.
#include <QString>
#include <vodizod/jscore.h>

#include <QVariantMap>

class KPallexManager;

class HostModule
{
public:
    // Loads the module; on failure `error()` says why and every entry is null.
    bool load(const QString &hostDir);

    QString path() const { return m_path; }
    QString folderVersion() const { return m_folderVersion; }
    QString error() const { return m_error; }

    KPallexManager *manager() const;
    bool supportProject(qint64 projectId) const;
    QString version() const;
    // The device and user attributes the module sends as filters; empty when the module does
    // not offer them.
    QVariantMap attributes() const;

    // The factory of the module's script extension object: (global name, 0) -> status; null
    // when the module exports none.
    JsExtensionFactory extensionFactory() const;

private:
    using GetManager = KPallexManager *(*)();
    using SupportProject = bool (*)(qint64);
    using GetVersion = QString (*)();
    using GetAllFilters = QVariantMap (*)();

    QString m_path;
    QString m_folderVersion;
    QString m_error;
    GetManager m_getManager = nullptr;
    SupportProject m_supportProject = nullptr;
    GetVersion m_getVersion = nullptr;
    GetAllFilters m_getAllFilters = nullptr;
    GetExtensionJsApiObjFunction m_getExtension = nullptr;
};
