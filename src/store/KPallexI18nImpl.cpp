/*
 * Looks up interface texts in one of two maps, chosen by the mode fixed at construction: texts by
 * key and language, or one text per key. Lookups ask for the interface language at each call.
 */
#include "store/KPallexI18nImpl.h"

#include "foundation/KPallexUtils.h"

KPallexI18nImpl::KPallexI18nImpl() : KPallexI18nImpl(KPallexUtils::isLangPackMode()) {}

KPallexI18nImpl::KPallexI18nImpl(bool langPackMode) : m_langPackMode(langPackMode) {}

bool KPallexI18nImpl::hasData()
{
    return m_langPackMode ? !m_flatTranslations.isEmpty() : !m_translations.isEmpty();
}

void KPallexI18nImpl::insert(const QString &key, const QVariantMap &textsByLanguage)
{
    // With language packs the call is silently ignored, so hasData() stays false until
    // setTranslations() supplies texts.
    if (!m_langPackMode)
        m_translations.insert(key, textsByLanguage);
}

void KPallexI18nImpl::setTranslations(const QVariantMap &textsByKey)
{
    m_flatTranslations = textsByKey;
}

QVariantMap KPallexI18nImpl::translations(const QString &key)
{
    if (!m_langPackMode)
        return m_translations.value(key);
    const auto found = m_flatTranslations.constFind(key);
    if (found == m_flatTranslations.constEnd())
        return QVariantMap();
    // The single text is wrapped under the current interface language, giving callers the same
    // language-to-text shape as the other form.
    return QVariantMap{{KPallexUtils::uiLanguage(), found.value()}};
}

QString KPallexI18nImpl::text(const QString &key, const QString &defaultText)
{
    if (m_langPackMode) {
        const auto found = m_flatTranslations.constFind(key);
        return found == m_flatTranslations.constEnd() ? defaultText : found.value().toString();
    }
    const auto entry = m_translations.constFind(key);
    if (entry == m_translations.constEnd())
        return defaultText;
    const auto text = entry.value().constFind(KPallexUtils::uiLanguage());
    // The default covers only a missing key or language; a text stored as empty is returned empty.
    return text == entry.value().constEnd() ? defaultText : text.value().toString();
}
