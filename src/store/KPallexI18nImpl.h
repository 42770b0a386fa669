#pragma once
// A project's translations in one of two forms, fixed for the process: without language packs
// every key carries its texts by language; with them a pack gives one text per key in the
// interface language. An object only ever uses the map of its form.
#include "KPallexI18n.h"

#include <QMap>

class KPallexI18nImpl : public KPallexI18n
{
public:
    KPallexI18nImpl();
    // For a form other than the process's own (tests).
    explicit KPallexI18nImpl(bool langPackMode);
    ~KPallexI18nImpl() override = default;

    bool hasData() override;
    void insert(const QString &key, const QVariantMap &textsByLanguage) override;
    void setTranslations(const QVariantMap &textsByKey) override;
    QVariantMap translations(const QString &key) override;
    QString text(const QString &key, const QString &defaultText) override;

private:
    QMap<QString, QVariantMap> m_translations;
    QVariantMap m_flatTranslations;
    bool m_langPackMode;
};
