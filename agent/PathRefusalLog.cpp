/*
 * All refusals share one rate limiter under a mutex. Refused prints when the limiter allows and
 * adds the count held back. FlushHeldBack prints that count on its own once the interval is due.
 */
#include "agent/PathRefusalLog.h"

#include <cstdio>

PathRefusalLog::PathRefusalLog(std::chrono::seconds interval) : m_interval(interval), m_limit(interval) {}

void PathRefusalLog::Refused(const std::string& path, const std::string& why)
{
    const std::lock_guard lock(m_mutex);
    // A refusal the limiter does not allow is not printed; the held-back count reports it later.
    if (!m_limit.Allow(platform::RateLimit::Clock::now())) {
        return;
    }
    const std::size_t more = m_limit.TakeHeldBack();
    if (more > 0) {
        std::fprintf(stderr, "orvane-agent: refused path \"%s\": %s (and %zu more refused paths before it)\n",
                     path.c_str(), why.c_str(), more);
    } else {
        std::fprintf(stderr, "orvane-agent: refused path \"%s\": %s\n", path.c_str(), why.c_str());
    }
}

void PathRefusalLog::FlushHeldBack()
{
    const std::lock_guard lock(m_mutex);
    const auto now = platform::RateLimit::Clock::now();
    if (m_limit.HeldBack() > 0 && m_limit.Due(now)) {
        m_limit.Allow(now);
        std::fprintf(stderr, "orvane-agent: %zu more refused paths in the last %lld s\n", m_limit.TakeHeldBack(),
                     static_cast<long long>(m_interval.count()));
    }
}
