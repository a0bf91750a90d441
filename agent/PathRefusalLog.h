#pragma once
// Writes refused path requests to standard error, naming the path and why,
// at most once per interval; those held back in between are counted and the
// count goes out with the next line, or on its own once the interval is over
// (FlushHeldBack, called by the server now and then). Safe to call from many
// threads.
#include "platform/RateLimit.h"

#include <chrono>
#include <mutex>
#include <string>

class PathRefusalLog {
public:
    explicit PathRefusalLog(std::chrono::seconds interval = std::chrono::seconds(10));

    void Refused(const std::string& path, const std::string& why);
    void FlushHeldBack();

private:
    const std::chrono::seconds m_interval;
    std::mutex m_mutex;
    platform::RateLimit m_limit;
};
