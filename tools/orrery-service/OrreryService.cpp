#include "OrreryService.h"

#include "Crypto.h"
#include "JsonText.h"
#include "ProtocolForms.h"
#include "base.pb.h"
#include "ids.pb.h"
#include "version.pb.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>
#include <utility>

namespace orrery {
namespace {

constexpr const char *kProtobufType = "application/x-protobuf";
constexpr const char *kJsonType = "application/json";
constexpr const char *kBinaryType = "application/octet-stream";
constexpr size_t kLoggedBodyLimit = 64 * 1024;
constexpr double kLongestStallSeconds = 120;

// The project, version and language parts of the addresses; the patterns keep them to digits
// and letters, so no part can leave the published folder.
constexpr const char *kProject = R"((\d{1,18}))";
constexpr const char *kVersion = R"((\d{1,18}))";
constexpr const char *kBucket = R"((\d{1,20}))"; // an unsigned 64-bit number
constexpr const char *kLanguage = R"(([A-Za-z][A-Za-z_\-]{0,15}))";

// The language of a query names a folder, so it is held to the form of the address pattern.
bool isLanguageCode(const std::string &text)
{
    static const std::regex pattern(kLanguage);
    return std::regex_match(text, pattern);
}

int64_t queryNumber(const httplib::Request &request, const char *name, int64_t fallback)
{
    return request.has_param(name) ? parseNumber(request.get_param_value(name), fallback)
                                   : fallback;
}

int64_t matchNumber(const httplib::Request &request, size_t index)
{
    return parseNumber(request.matches[index].str(), 0);
}

Format formatOf(const httplib::Request &request)
{
    return request.get_param_value("format_type") == "0" ? Format::Json : Format::Protobuf;
}

const char *contentTypeOf(Format format)
{
    return format == Format::Json ? kJsonType : kProtobufType;
}

const char *extensionOf(Format format)
{
    return format == Format::Json ? "json" : "pb";
}

bool contains(const std::vector<int64_t> &versions, int64_t version)
{
    return std::binary_search(versions.begin(), versions.end(), version);
}

// Spoils a document or patch in its middle, where both the bzip2 blocks of a patch and the
// fields of a document lie, so the damage is never in bytes a reader skips.
void corrupt(std::string &bytes)
{
    if (bytes.empty())
        return;
    const size_t start = bytes.size() / 2;
    for (size_t i = start; i < std::min(bytes.size(), start + 8); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
}

// The members of a "fields" fault, or nothing.
const google::protobuf::Struct *plannedFields(const Fault *fault)
{
    if (!fault)
        return nullptr;
    const auto it = fault->spec.fields().find("fields");
    return it == fault->spec.fields().end() ? nullptr : &it->second.struct_value();
}

template <typename Answer> void applyServiceCode(const Fault *fault, Answer &answer)
{
    if (!fault)
        return;
    answer.set_code(static_cast<int64_t>(memberNumber(fault->spec, "code", 5000)));
    answer.set_msg(memberText(fault->spec, "msg", "planned service error"));
}

} // namespace

OrreryService::OrreryService(Catalogue &catalogue, KeyMaterial keys, RequestLog &log,
                             FaultPlan &faults)
    : m_catalogue(catalogue), m_keys(std::move(keys)), m_log(log), m_faults(faults)
{
    const std::string api = std::string("/+api/v3/project/") + kProject;
    const std::string cdn = std::string("/cdn/") + kProject;
    route("probe", "GET", (api + "/bucket/" + kBucket + "/ver").c_str(),
          &OrreryService::answerProbe);
    route("langprobe", "GET", (api + "/lan/" + kLanguage).c_str(), &OrreryService::answerLangProbe);
    route("ids", "POST", (api + "/ids").c_str(), &OrreryService::answerIds);
    route("config", "GET", (cdn + R"(/([nt])/config/)" + kVersion + R"(\.(pb|json)(\.z)?)").c_str(),
          &OrreryService::answerConfig);
    route("patch", "GET",
          (cdn + R"(/([nt])/patch/)" + kVersion + "-" + kVersion + R"(\.(pb|json))").c_str(),
          &OrreryService::answerPatch);
    route("langpack", "GET", (cdn + "/lang/" + kLanguage + "/" + kVersion + R"((\.z)?)").c_str(),
          &OrreryService::answerLangPack);
    route("langpatch", "GET",
          (cdn + "/langpatch/" + kLanguage + "/" + kVersion + "-" + kVersion).c_str(),
          &OrreryService::answerLangPatch);

    m_server.Post("/_control",
                  [this](const httplib::Request &request, httplib::Response &response) {
                      std::string error;
                      const auto object = parseJsonObject(request.body);
                      if (object && memberBool(*object, "clear", false)) {
                          m_faults.clear();
                      } else if (!m_faults.add(request.body, &error)) {
                          response.status = 400;
                          response.set_content("{\"error\":" + jsonQuoted(error) + "}", kJsonType);
                          return;
                      }
                      response.set_content("{\"ok\":true}", kJsonType);
                  });
    m_server.Get("/_control", [this](const httplib::Request &, httplib::Response &response) {
        response.set_content(m_faults.describe(), kJsonType);
    });
    m_server.Delete("/_control", [this](const httplib::Request &, httplib::Response &response) {
        m_faults.clear();
        response.set_content("{\"ok\":true}", kJsonType);
    });
    m_server.Get("/_log", [this](const httplib::Request &request, httplib::Response &response) {
        response.set_content(m_log.linesSince(queryNumber(request, "since", 0)),
                             "application/x-ndjson");
    });
    m_server.Post("/_quit", [this](const httplib::Request &, httplib::Response &response) {
        m_quitRequested = true;
        response.set_content("{\"ok\":true}", kJsonType);
    });
    route("unknown", "GET", ".*", &OrreryService::answerUnknown);
    route("unknown", "POST", ".*", &OrreryService::answerUnknown);

    // Bounded: small request bodies, and no connection kept for long.
    m_server.set_payload_max_length(4 * 1024 * 1024);
    m_server.set_read_timeout(10);
    m_server.set_write_timeout(10);
    m_server.set_keep_alive_timeout(5);
}

int OrreryService::bind(int port)
{
    const bool bound = port == 0 ? (port = m_server.bind_to_any_port("127.0.0.1")) > 0
                                 : m_server.bind_to_port("127.0.0.1", port);
    m_port = bound ? port : -1;
    return m_port;
}

bool OrreryService::run()
{
    return m_server.listen_after_bind();
}

void OrreryService::stop()
{
    m_stopping = true;
    m_server.stop();
}

std::string OrreryService::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void OrreryService::route(const char *kind, const char *method, const char *pattern, Answer answer)
{
    auto handler = [this, kind, answer](const httplib::Request &request,
                                        httplib::Response &response) {
        serve(kind, request, response, answer);
    };
    if (std::string(method) == "GET")
        m_server.Get(pattern, handler);
    else
        m_server.Post(pattern, handler);
}

void OrreryService::serve(const char *kind, const httplib::Request &request,
                          httplib::Response &response, Answer answer)
{
    Exchange exchange{request, response, LogEntry{}, std::nullopt};
    LogEntry &entry = exchange.entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.kind = kind;
    for (const auto &[name, value] : request.headers) {
        // The server library files the connection's addresses as headers; they were not sent.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT")
            entry.headers.emplace_back(name, value);
    }
    entry.bodySize = request.body.size();
    if (!request.body.empty()) {
        entry.bodyMd5 = md5Hex(request.body);
        if (request.body.size() <= kLoggedBodyLimit)
            entry.bodyBase64 = base64(request.body);
    }
    for (const auto &[name, value] : request.params) {
        if (name != "skv")
            entry.query.emplace_back(name, value);
        else if (value == m_keys.skv)
            entry.query.emplace_back(name, "(skv)");
        else if (!m_keys.skvTest.empty() && value == m_keys.skvTest)
            entry.query.emplace_back(name, "(skvTest)");
        else
            entry.query.emplace_back(name, "(unknown)");
    }

    exchange.fault = m_faults.take(kind, request.path);
    if (exchange.fault)
        entry.fault = exchange.fault->fault;
    if (!answerStatusFault(exchange))
        (this->*answer)(exchange);
    entry.status = response.status;
    for (const auto &[name, value] : response.headers)
        entry.answerHeaders.emplace_back(name, value);
    m_log.record(entry);
    deliver(exchange);
}

bool OrreryService::answerStatusFault(Exchange &exchange)
{
    httplib::Response &response = exchange.response;
    if (const Fault *fault = exchange.faultNamed("429")) {
        response.status = 429;
        if (const auto retryAfter = memberTextIfAny(fault->spec, "retryAfter"))
            response.set_header("X-Retry-After", *retryAfter);
        response.set_content("too many requests", "text/plain");
        return true;
    }
    const Fault *fault = exchange.faultNamed("status");
    if (!fault)
        fault = exchange.faultNamed("503");
    if (!fault)
        return false;
    response.status = static_cast<int>(memberNumber(fault->spec, "status", 503));
    response.set_content("planned failure", "text/plain");
    return true;
}

namespace {

// The answer's body, taken out so that a content provider sends it instead, and its type.
std::pair<std::shared_ptr<std::string>, std::string> takeBody(httplib::Response &response)
{
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    return {body, type.empty() ? kBinaryType : type};
}

} // namespace

void OrreryService::pause(double seconds) const
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (!m_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Faults of the transport, after the answer is made and logged.
void OrreryService::deliver(Exchange &exchange)
{
    if (const Fault *fault = exchange.faultNamed("stall"))
        pause(std::min(memberNumber(fault->spec, "seconds", 30), kLongestStallSeconds));
    if (exchange.faultNamed("drop")) {
        const auto [body, type] = takeBody(exchange.response);
        const auto sent =
            static_cast<size_t>(std::max(0.0, memberNumber(exchange.fault->spec, "bytes",
                                                           static_cast<double>(body->size() / 2))));
        // The full length is announced; only the first bytes are sent before the connection
        // is closed.
        exchange.response.set_content_provider(
            body->size(), type,
            [body = body, sent = sent](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0 && sent > 0 && body->size() > 1)
                    sink.write(body->data(), std::min(sent, body->size() - 1));
                return false;
            });
    }
    if (const Fault *fault = exchange.faultNamed("slow")) {
        const auto [body, type] = takeBody(exchange.response);
        const double seconds =
            std::min(memberNumber(fault->spec, "seconds", 30), kLongestStallSeconds);
        const size_t parts =
            static_cast<size_t>(std::max(1.0, memberNumber(fault->spec, "parts", 10)));
        const size_t piece = std::max<size_t>(1, (body->size() + parts - 1) / parts);
        // Every piece is progress, so a client's timeout for a transfer without progress only
        // ends it when a pause is longer than that timeout.
        exchange.response.set_content_provider(
            body->size(), type,
            [this, body = body, piece, pauseSeconds = parts > 1 ? seconds / (parts - 1) : 0.0](
                size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0)
                    pause(pauseSeconds);
                return !m_stopping &&
                       sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            });
    }
}

void OrreryService::fail(Exchange &exchange, int status, const std::string &note)
{
    exchange.response.status = status;
    exchange.response.set_content(note, "text/plain");
    exchange.entry.note = note;
}

std::optional<KeySet> OrreryService::keySetOf(Exchange &exchange) const
{
    const std::string skv = exchange.request.get_param_value("skv");
    if (!skv.empty() && skv == m_keys.skv)
        return KeySet::Normal;
    if (!skv.empty() && skv == m_keys.skvTest)
        return KeySet::Test;
    return std::nullopt;
}

const std::string &OrreryService::responseKey(KeySet set) const
{
    return set == KeySet::Test ? m_keys.responseKeyTest : m_keys.responseKey;
}

bool OrreryService::sendEncrypted(Exchange &exchange, std::string plain, KeySet set,
                                  const char *contentType)
{
    auto cipher = aesEncrypt(responseKey(set), m_keys.iv, plain);
    if (!cipher) {
        fail(exchange, 500, "encryption failed");
        return false;
    }
    exchange.response.status = 200;
    exchange.response.set_content(std::move(*cipher), contentType);
    if (!exchange.faultNamed("no-encryption-flag"))
        exchange.response.set_header("X-Vane-Encrypted", "true");
    return true;
}

void OrreryService::answerProbe(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const int64_t project = matchNumber(request, 1);
    const auto keySet = keySetOf(exchange);
    if (!keySet)
        return fail(exchange, 403, "unknown skv");
    const std::vector<int64_t> versions = m_catalogue.configVersions(project);
    if (versions.empty())
        return fail(exchange, 404, "project not published");
    const Format format = formatOf(request);
    const bool compressed = request.get_param_value("compress") == "1";
    const int64_t latest = versions.back();
    const int64_t clientVersion = queryNumber(request, "ver", 0);
    const std::string keyPart = *keySet == KeySet::Test ? "t" : "n";
    const std::string cdn = baseUrl() + "/cdn/" + std::to_string(project);

    clientv3::GetVersionResponse answer;
    clientv3::GetVersionData &data = *answer.mutable_data();
    if (clientVersion == latest) {
        answer.set_code(1110);
        data.set_ver(latest);
    } else {
        const auto document = m_catalogue.configDocument(project, latest, format);
        if (!document)
            return fail(exchange, 500, "version " + std::to_string(latest) + " does not parse");
        answer.set_code(0);
        data.set_ver(latest);
        data.set_md5(document->md5);
        data.set_url(cdn + "/" + keyPart + "/config/" + std::to_string(latest) + "." +
                     extensionOf(format) + (compressed ? ".z" : ""));
        const bool patchWanted = request.get_param_value("diff_on") == "true" &&
                                 request.get_param_value("diff_ver") == "1" &&
                                 contains(versions, clientVersion);
        if (patchWanted && m_catalogue.configPatch(project, clientVersion, latest, format)) {
            data.set_ret_type(3);
            data.set_diff_ver(1);
            data.set_diff_url(cdn + "/" + keyPart + "/patch/" + std::to_string(clientVersion) +
                              "-" + std::to_string(latest) + "." + extensionOf(format));
        } else {
            data.set_ret_type(2);
        }
    }

    const std::string language = request.get_param_value("i18n_lan");
    if (!language.empty() && isLanguageCode(language)) {
        const int64_t clientPack = queryNumber(request, "i18n_ver", 0);
        if (const auto offer = offerPack(project, language, clientPack, compressed)) {
            data.set_i18n_ver(offer->version);
            if (clientPack != offer->version) {
                data.set_i18n_md5(offer->md5);
                data.set_i18n_url(offer->url);
                data.set_i18n_diff_url(offer->diffUrl);
            }
        }
    }
    applyServiceCode(exchange.faultNamed("code"), answer);
    if (const auto *fields = plannedFields(exchange.faultNamed("fields")))
        overrideFields(*fields, {answer.mutable_data(), &answer});

    std::string body = format == Format::Json ? probeJson(answer) : answer.SerializeAsString();
    if (m_catalogue.settings(project).encryptAnswers) {
        if (!sendEncrypted(exchange, std::move(body), *keySet, contentTypeOf(format)))
            return;
    } else {
        exchange.response.status = 200;
        exchange.response.set_content(std::move(body), contentTypeOf(format));
    }
    setCompressHeader(exchange, compressed);
    exchange.entry.note = "code " + std::to_string(answer.code()) + ", ret_type " +
                          std::to_string(data.ret_type()) + ", ver " + std::to_string(data.ver());
}

void OrreryService::answerLangProbe(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const int64_t project = matchNumber(request, 1);
    const std::string language = request.matches[2].str();
    const bool compressed = request.get_param_value("compress") == "1";
    const auto offer =
        offerPack(project, language, queryNumber(request, "i18n_ver", 0), compressed);
    if (!offer)
        return fail(exchange, 404, "no language pack for " + language);

    // The language probe answer is always protobuf and never encrypted.
    clientv3::GetI18nPackage answer;
    answer.set_i18n_ver(offer->version);
    answer.set_i18n_md5(offer->md5);
    answer.set_i18n_url(offer->url);
    answer.set_i18n_diff_url(offer->diffUrl);
    if (const auto *fields = plannedFields(exchange.faultNamed("fields")))
        overrideFields(*fields, {&answer});
    exchange.response.status = 200;
    exchange.response.set_content(answer.SerializeAsString(), kProtobufType);
    setCompressHeader(exchange, compressed);
}

std::optional<OrreryService::PackOffer> OrreryService::offerPack(int64_t project,
                                                                 const std::string &language,
                                                                 int64_t clientPack,
                                                                 bool compressed)
{
    const std::vector<int64_t> packs = m_catalogue.langVersions(project, language);
    const auto pack =
        packs.empty() ? nullptr : m_catalogue.langPack(project, language, packs.back());
    if (!pack)
        return std::nullopt;
    const std::string cdn = baseUrl() + "/cdn/" + std::to_string(project);
    PackOffer offer;
    offer.version = packs.back();
    offer.md5 = pack->md5;
    offer.url =
        cdn + "/lang/" + language + "/" + std::to_string(offer.version) + (compressed ? ".z" : "");
    if (clientPack != offer.version && contains(packs, clientPack) &&
        m_catalogue.langPatch(project, language, clientPack, offer.version))
        offer.diffUrl = cdn + "/langpatch/" + language + "/" + std::to_string(clientPack) + "-" +
                        std::to_string(offer.version);
    return offer;
}

void OrreryService::setCompressHeader(Exchange &exchange, bool compressed)
{
    if (const Fault *fault = exchange.faultNamed("compress-header"))
        exchange.response.set_header("X-Vane-Compress-On", memberText(fault->spec, "value"));
    else if (compressed)
        exchange.response.set_header("X-Vane-Compress-On", "1");
}

void OrreryService::answerIds(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const int64_t project = matchNumber(request, 1);
    const auto keySet = keySetOf(exchange);
    if (!keySet)
        return fail(exchange, 403, "unknown skv");
    const std::vector<int64_t> versions = m_catalogue.configVersions(project);
    if (versions.empty())
        return fail(exchange, 404, "project not published");
    const auto plain = aesDecrypt(responseKey(*keySet), m_keys.iv, request.body);
    if (!plain)
        return fail(exchange, 400, "the body does not decrypt");
    const auto filters = decodeFilters(*plain);
    if (!filters)
        return fail(exchange, 400, "the body is no ids request");
    exchange.entry.filters = *filters;

    const ProjectSettings settings = m_catalogue.settings(project);
    const std::vector<int64_t> ids = chooseIds(settings.rules, *filters);
    const int64_t clientVersion = queryNumber(request, "ver", 0);
    clientv3::GetIDSResponse answer;
    answer.mutable_data()->set_ver(contains(versions, clientVersion) ? clientVersion
                                                                     : versions.back());
    for (const int64_t id : ids)
        answer.mutable_data()->add_ids(id);
    applyServiceCode(exchange.faultNamed("code"), answer);
    const Format format = formatOf(request);
    std::string body = format == Format::Json ? idsJson(answer) : answer.SerializeAsString();
    exchange.response.set_header("X-Vane-Original-Length", std::to_string(body.size()));
    if (settings.encryptAnswers) {
        sendEncrypted(exchange, std::move(body), *keySet, contentTypeOf(format));
    } else {
        exchange.response.status = 200;
        exchange.response.set_content(std::move(body), contentTypeOf(format));
    }
    std::string list;
    for (const int64_t id : ids)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    exchange.entry.note = "ids [" + list + "]";
}

void OrreryService::sendDownload(Exchange &exchange, std::string plain, bool compressed,
                                 std::optional<KeySet> encryptWith)
{
    if (exchange.faultNamed("corrupt"))
        corrupt(plain);
    std::string body = compressed ? zlibCompress(plain) : std::move(plain);
    if (encryptWith) {
        auto cipher = aesEncrypt(responseKey(*encryptWith), m_keys.iv, body);
        if (!cipher)
            return fail(exchange, 500, "encryption failed");
        body = std::move(*cipher);
    }
    // "truncate" cuts the body on the way; "truncate-stored" is an object that the distribution
    // side holds cut short, so its Etag is that of the bytes it has.
    const auto cut = [&body](const Fault *fault) {
        if (!fault)
            return;
        const auto keep = static_cast<size_t>(std::max(
            0.0, memberNumber(fault->spec, "bytes", static_cast<double>(body.size() / 2))));
        body.resize(std::min(keep, body.size()));
    };
    cut(exchange.faultNamed("truncate-stored"));
    std::string etag = "\"" + md5Hex(body) + "\"";
    cut(exchange.faultNamed("truncate"));
    if (const Fault *fault = exchange.faultNamed("etag"))
        etag = memberText(fault->spec, "etag");
    else if (exchange.faultNamed("etag-wrong"))
        etag = "\"" + md5Hex(body + "wrong") + "\"";

    httplib::Response &response = exchange.response;
    response.status = 200;
    response.set_content(std::move(body), kBinaryType);
    if (!exchange.faultNamed("etag-missing"))
        response.set_header("Etag", etag);
    if (encryptWith && !exchange.faultNamed("no-encryption-flag"))
        response.set_header("X-Vane-Encrypted", "true");
}

void OrreryService::answerConfig(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const int64_t project = matchNumber(request, 1);
    const KeySet keySet = request.matches[2].str() == "t" ? KeySet::Test : KeySet::Normal;
    const Format format = request.matches[4].str() == "json" ? Format::Json : Format::Protobuf;
    const auto document = m_catalogue.configDocument(project, matchNumber(request, 3), format);
    if (!document)
        return fail(exchange, 404, "no such version");
    sendDownload(exchange, document->bytes, request.matches[5].matched, keySet);
}

void OrreryService::answerPatch(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const int64_t project = matchNumber(request, 1);
    const KeySet keySet = request.matches[2].str() == "t" ? KeySet::Test : KeySet::Normal;
    const Format format = request.matches[5].str() == "json" ? Format::Json : Format::Protobuf;
    const auto patch =
        m_catalogue.configPatch(project, matchNumber(request, 3), matchNumber(request, 4), format);
    if (!patch)
        return fail(exchange, 404, "no such patch");
    // Patches are sent encrypted and never compressed.
    sendDownload(exchange, *patch, false, keySet);
}

void OrreryService::answerLangPack(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const auto pack = m_catalogue.langPack(matchNumber(request, 1), request.matches[2].str(),
                                           matchNumber(request, 3));
    if (!pack)
        return fail(exchange, 404, "no such language pack");
    // Language packs travel in the clear.
    sendDownload(exchange, pack->bytes, request.matches[4].matched, std::nullopt);
}

void OrreryService::answerLangPatch(Exchange &exchange)
{
    const httplib::Request &request = exchange.request;
    const auto patch = m_catalogue.langPatch(matchNumber(request, 1), request.matches[2].str(),
                                             matchNumber(request, 3), matchNumber(request, 4));
    if (!patch)
        return fail(exchange, 404, "no such language patch");
    sendDownload(exchange, *patch, false, std::nullopt);
}

void OrreryService::answerUnknown(Exchange &exchange)
{
    fail(exchange, 404, "unknown address");
}

} // namespace orrery
