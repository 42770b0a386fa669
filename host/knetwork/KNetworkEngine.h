#pragma once
// The part of the add-on that lives on the callbacks' thread: it owns the
// QNetworkAccessManager and the exchanges in flight, and hands their events to the manager.
#include <QObject>

class KNetworkManager;
class KNetworkReply;
class KNetworkRequest;
class QNetworkAccessManager;

class KNetworkEngine final : public QObject
{
    Q_OBJECT
public:
    explicit KNetworkEngine(KNetworkManager *manager);
    ~KNetworkEngine() override;

    // Runs on the engine's thread, from its event loop.
    void start(KNetworkRequest *request);
    void deliverReadyRead(KNetworkReply *reply);
    void deliverFinished(KNetworkReply *reply);
    // True while a callback of the module is running on this thread.
    bool isDelivering() const { return m_deliveryDepth > 0; }
    // Deletes the engine later on its own thread, and the released manager with it.
    void retire();

private:
    KNetworkManager *m_manager;
    // Created on first use, so that it belongs to the engine's thread.
    QNetworkAccessManager *m_access = nullptr;
    int m_deliveryDepth = 0;
    bool m_retired = false;
};
