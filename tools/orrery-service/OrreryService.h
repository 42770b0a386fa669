#pragma once

#include "Catalogue.h"
#include "FaultPlan.h"
#include "Provisioning.h"
#include "RequestLog.h"

#include <httplib.h>

#include <atomic>
#include <optional>
#include <string>

namespace orrery {

// The HTTP side of the local service: the probe, the language probe, the ids request and the
// downloads as the module sends them, plus the test's control endpoints (/_control, /_log,
// /_quit). Listens on the loopback interface only.
class OrreryService
{
public:
    OrreryService(Catalogue &catalogue, KeyMaterial keys, RequestLog &log, FaultPlan &faults);

    // Binds 127.0.0.1 on the port (0: a free one); returns the port, or -1.
    int bind(int port);
    // Serves until stop(); returns false when the server could not run.
    bool run();
    void stop();
    bool quitRequested() const { return m_quitRequested.load(); }

private:
    struct Exchange
    {
        const httplib::Request &request;
        httplib::Response &response;
        LogEntry entry;
        std::optional<Fault> fault;
        const Fault *faultNamed(const char *name) const
        {
            return fault && fault->fault == name ? &*fault : nullptr;
        }
    };
    using Answer = void (OrreryService::*)(Exchange &);

    void route(const char *kind, const char *method, const char *pattern, Answer answer);
    void serve(const char *kind, const httplib::Request &request, httplib::Response &response,
               Answer answer);
    bool answerStatusFault(Exchange &exchange);
    void deliver(Exchange &exchange);
    // Waits that long, or until the service stops.
    void pause(double seconds) const;

    void answerProbe(Exchange &exchange);
    void answerLangProbe(Exchange &exchange);
    void answerIds(Exchange &exchange);
    void answerConfig(Exchange &exchange);
    void answerPatch(Exchange &exchange);
    void answerLangPack(Exchange &exchange);
    void answerLangPatch(Exchange &exchange);
    void answerUnknown(Exchange &exchange);

    // The newest pack of a language as a probe offers it; a patch address only when the
    // client holds an older published pack.
    struct PackOffer
    {
        int64_t version = 0;
        std::string md5;
        std::string url;
        std::string diffUrl;
    };
    std::optional<PackOffer> offerPack(int64_t project, const std::string &language,
                                       int64_t clientPack, bool compressed);
    void setCompressHeader(Exchange &exchange, bool compressed);

    std::optional<KeySet> keySetOf(Exchange &exchange) const;
    const std::string &responseKey(KeySet set) const;
    // Encrypts an answer body when the project encrypts its answers (or always, for
    // configuration downloads), with the headers that say so.
    bool sendEncrypted(Exchange &exchange, std::string plain, KeySet set, const char *contentType);
    void sendDownload(Exchange &exchange, std::string plain, bool compressed,
                      std::optional<KeySet> encryptWith);
    void fail(Exchange &exchange, int status, const std::string &note);
    std::string baseUrl() const;

    httplib::Server m_server;
    Catalogue &m_catalogue;
    const KeyMaterial m_keys;
    RequestLog &m_log;
    FaultPlan &m_faults;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_quitRequested{false};
};

} // namespace orrery
