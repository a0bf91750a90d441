#pragma once
// The console's single-instance lock "Tallgrove", one per desktop login: an
// exclusive flock on a file named after the lock, the user and the display, in
// $XDG_RUNTIME_DIR, else in a folder only this user can write (orvane-UID in
// the temporary folder, else ~/.cache/orvane), never a shared name in /tmp. The kernel drops the lock with
// the process, so a crashed console never leaves it held. The descriptor is
// close-on-exec: programs the console starts do not inherit the lock.
#include <string>

class SingleInstance {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    explicit SingleInstance(std::string name = "Tallgrove");
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Tries once; never waits for another holder.
    Result TryAcquire();
    bool Held() const { return m_fd >= 0; }
    const std::string& LockFile() const { return m_file; }
    const std::string& Error() const { return m_error; }  // why Failed

private:
    std::string m_file;
    std::string m_error;
    int m_fd = -1;
};
