#pragma once
// A project's translations: texts the configuration refers to by key, in several languages
// (or, with language packs, in the interface language only).
#include <QString>
#include <QVariantMap>

class KPallexI18n
{
public:
    virtual ~KPallexI18n() = default;

    virtual bool hasData() = 0;
    // The texts of one key by language code ("en_US").
    virtual void insert(const QString &key, const QVariantMap &textsByLanguage) = 0;
    // A language pack: one text per key.
    virtual void setTranslations(const QVariantMap &textsByKey) = 0;
    virtual QVariantMap translations(const QString &key) = 0;
    // The key's text in the interface language, else the default text.
    virtual QString text(const QString &key, const QString &defaultText) = 0;
};
