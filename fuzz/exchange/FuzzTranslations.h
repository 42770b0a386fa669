/*
 * Holds translations in memory as two separate maps, one of texts per key and one flat, and counts
 * as having data once either is filled.
 */
#pragma once
// A translations object that takes whatever the resolver hands it.
#include "KPallexI18n.h"

class FuzzTranslations : public KPallexI18n
{
public:
    bool hasData() override { return !m_items.isEmpty() || !m_flat.isEmpty(); }
    void insert(const QString &key, const QVariantMap &texts) override { m_items[key] = texts; }
    void setTranslations(const QVariantMap &texts) override { m_flat = texts; }
    QVariantMap translations(const QString &key) override { return m_items.value(key); }
    QString text(const QString &key, const QString &fallback) override
    {
        // Looks only in the flat map, so texts given through insert() are not found here.
        return m_flat.value(key, fallback).toString();
    }

private:
    QMap<QString, QVariantMap> m_items;
    QVariantMap m_flat;
};
