#include "store/KPallexValuesText.h"

#include "exchange/KPallexValue.h"

#include <QAtomicInt>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

struct KPallexValuesText::Cache
{
    explicit Cache(const KPallexValueMap &values) : values(values) {}

    QAtomicInt refs{1};
    std::once_flag made;
    const KPallexValueMap values;
    QString text;
};

QString valuesJsonText(const KPallexValueMap &values)
{
    QJsonObject object;
    valueMapToJsonObject(values, object);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

KPallexValuesText::KPallexValuesText(const KPallexValuesText &other)
{
    adopt(other.m_cache.load(std::memory_order_acquire));
}

KPallexValuesText &KPallexValuesText::operator=(const KPallexValuesText &other)
{
    if (this != &other)
        replaceWith(other.m_cache.load(std::memory_order_acquire));
    return *this;
}

KPallexValuesText::~KPallexValuesText()
{
    release(m_cache.load(std::memory_order_acquire));
}

void KPallexValuesText::adopt(Cache *cache)
{
    if (cache)
        cache->refs.ref();
    m_cache.store(cache, std::memory_order_release);
}

void KPallexValuesText::release(Cache *cache)
{
    if (cache && !cache->refs.deref())
        delete cache;
}

void KPallexValuesText::replaceWith(Cache *cache)
{
    Cache *previous = m_cache.load(std::memory_order_acquire);
    if (previous == cache)
        return;
    adopt(cache);
    release(previous);
}

KPallexValuesText::Cache *KPallexValuesText::cacheFor(const KPallexValueMap &values) const
{
    Cache *cache = m_cache.load(std::memory_order_acquire);
    if (cache)
        return cache;
    // Getters on several threads may set it up at once: the first one's cache stays.
    auto *made = new Cache(values);
    if (m_cache.compare_exchange_strong(cache, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return cache;
}

QString KPallexValuesText::text(const KPallexValueMap &values) const
{
    Cache *cache = cacheFor(values);
    if (!cache->values.isSharedWith(values))
        return valuesJsonText(values);
    std::call_once(cache->made, [cache] { cache->text = valuesJsonText(cache->values); });
    return cache->text;
}

void KPallexValuesText::shareWith(const KPallexValuesText &source, const KPallexValueMap &values)
{
    replaceWith(source.cacheFor(values));
}
