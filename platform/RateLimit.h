#pragma once
// Lets a repeated report through at most once per interval and counts the
// ones held back in between, so that a loop that fails or finishes thousands
// of times a second writes a few lines, not thousands. The caller gives the
// time, so tests need no clock.
#include <chrono>
#include <cstddef>
#include <optional>

namespace platform {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimit(Clock::duration interval) : m_interval(interval) {}

    // True when a report may go out at `now`: the first one always, later ones
    // once the interval has passed since the last that went out. On false the
    // event is counted as held back.
    bool Allow(Clock::time_point now) {
        if (m_last && now - *m_last < m_interval) {
            ++m_heldBack;
            return false;
        }
        m_last = now;
        return true;
    }

    // Events held back since the last report, and a reset of that count (for
    // the report that goes out now, or a final one).
    std::size_t TakeHeldBack() {
        const std::size_t held = m_heldBack;
        m_heldBack = 0;
        return held;
    }
    std::size_t HeldBack() const { return m_heldBack; }
    // True when a report would be let through at `now`.
    bool Due(Clock::time_point now) const { return !m_last || now - *m_last >= m_interval; }

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last;
    std::size_t m_heldBack = 0;
};

}  // namespace platform
