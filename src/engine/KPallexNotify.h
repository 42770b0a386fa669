#pragma once
// The notifier of one watched module. The project's reply keeps one per watched module and
// connects every receiver of that module to it; each time the reply hands it the module's
// current node, it announces the node only when it differs from the last one announced, so a
// receiver hears of a module once per real change.
//
// Lives on the worker thread and is only called there. Receivers are usually on the host thread:
// Qt's automatic connection delivers the signal through their event loop, so a receiver reads
// the data later through the getters and may see a newer state than the one announced.
#include "store/KPallexDataImpl.h"

#include <QObject>

class KPallexNotify : public QObject
{
    Q_OBJECT
public:
    explicit KPallexNotify(QObject *parent = nullptr);
    ~KPallexNotify() override;

    void notify(qint64 projectId, qint64 dataId, const KPallexDataImpl &data);
    // Whether any receiver is still connected; destroyed receivers drop out by themselves.
    bool hasReceivers() const;

signals:
    // Receivers connect by the text "2onNotify(qint64, qint64)".
    void onNotify(qint64 projectId, qint64 moduleId);

private:
    // The empty node (id -1) until the first announcement, so that a module present in the tree
    // goes out on its first notify and an absent one does not.
    KPallexDataImpl m_lastNotifiedData;
};
