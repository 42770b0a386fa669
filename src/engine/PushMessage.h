#pragma once
// The parsed form of a pushed message. Travels as a shared pointer and is deleted on the thread
// that drops the last reference (the worker).
#include <QObject>
#include <QString>

class PushMessage : public QObject
{
    Q_OBJECT
public:
    // There is no value 1.
    enum class Category : qint32
    {
        Unknow = 0,
        ForcedUpdate = 2
    };
    Q_ENUM(Category)

    explicit PushMessage(int category);
    Category category() const { return m_category; }

    // The key name, as reports carry it ("Unknow", "ForcedUpdate"); empty for other values.
    static QString categoryName(Category category);

private:
    Category m_category;
};
