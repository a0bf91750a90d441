#pragma once
// The time the alerting of a cycle reads (state changes, reminders, the mute)
// and the pause between the retries of a failed check. Tests give the module a
// clock they advance and whose pauses return at once.
#include <chrono>
#include <cstdint>

class AlertClock {
public:
    virtual ~AlertClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // Called by the workers, several at once.
    virtual void Sleep(std::chrono::milliseconds pause) = 0;

    std::int64_t NowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
    }
};

class SystemAlertClock final : public AlertClock {
public:
    std::chrono::system_clock::time_point Now() const override;
    void Sleep(std::chrono::milliseconds pause) override;
};
