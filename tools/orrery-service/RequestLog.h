#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orrery {

// One request as the service received and answered it. Key material never enters an entry:
// the "skv" query value is replaced by what it matched.
struct LogEntry
{
    int64_t seq = 0;
    int64_t timeMs = 0;
    std::string method;
    std::string path;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t bodySize = 0;
    std::string bodyMd5;
    std::string bodyBase64; // small bodies only, so tests can decrypt them themselves
    std::map<std::string, std::string> filters; // an ids request's decoded filters
    int status = 0;
    std::vector<std::pair<std::string, std::string>> answerHeaders; // those the service set
    std::string fault;
    std::string note;
};

// The request log that tests read: JSON lines from GET /_log (entries after ?since=N) and,
// when a file is named, appended to it as they happen. Holds the latest 10000 entries.
class RequestLog
{
public:
    explicit RequestLog(const std::string &filePath);

    void record(LogEntry entry);
    std::string linesSince(int64_t seq) const;

private:
    static std::string line(const LogEntry &entry);

    mutable std::mutex m_mutex;
    std::deque<LogEntry> m_entries;
    int64_t m_nextSeq = 1;
    std::ofstream m_file;
};

} // namespace orrery
