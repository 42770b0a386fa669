#include "RequestLog.h"

#include "JsonText.h"

#include <chrono>

namespace orrery {
namespace {

constexpr size_t kEntryLimit = 10000;

template <typename Pairs> std::string objectJson(const Pairs &pairs)
{
    std::string out = "{";
    for (const auto &[name, value] : pairs) {
        if (out.size() > 1)
            out += ',';
        out += jsonQuoted(name) + ":" + jsonQuoted(value);
    }
    return out + "}";
}

} // namespace

RequestLog::RequestLog(const std::string &filePath)
{
    if (!filePath.empty())
        m_file.open(filePath, std::ios::app);
}

std::string RequestLog::line(const LogEntry &entry)
{
    std::string out =
        "{\"seq\":" + std::to_string(entry.seq) + ",\"time\":" + std::to_string(entry.timeMs) +
        ",\"method\":" + jsonQuoted(entry.method) + ",\"path\":" + jsonQuoted(entry.path) +
        ",\"kind\":" + jsonQuoted(entry.kind) + ",\"query\":" + objectJson(entry.query) +
        ",\"headers\":" + objectJson(entry.headers) +
        ",\"bodySize\":" + std::to_string(entry.bodySize) +
        ",\"bodyMd5\":" + jsonQuoted(entry.bodyMd5);
    if (!entry.bodyBase64.empty())
        out += ",\"body\":" + jsonQuoted(entry.bodyBase64);
    if (!entry.filters.empty())
        out += ",\"filters\":" + objectJson(entry.filters);
    out += ",\"status\":" + std::to_string(entry.status);
    out += ",\"answerHeaders\":" + objectJson(entry.answerHeaders);
    if (!entry.fault.empty())
        out += ",\"fault\":" + jsonQuoted(entry.fault);
    if (!entry.note.empty())
        out += ",\"note\":" + jsonQuoted(entry.note);
    return out + "}\n";
}

void RequestLog::record(LogEntry entry)
{
    entry.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    std::lock_guard<std::mutex> lock(m_mutex);
    entry.seq = m_nextSeq++;
    if (m_file.is_open()) {
        m_file << line(entry);
        m_file.flush();
    }
    if (m_entries.size() >= kEntryLimit)
        m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

std::string RequestLog::linesSince(int64_t seq) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const LogEntry &entry : m_entries) {
        if (entry.seq > seq)
            out += line(entry);
    }
    return out;
}

} // namespace orrery
