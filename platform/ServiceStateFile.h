#pragma once
// The built-in service manager's record of one service: its registration and its
// current state, each a small "Name=Value" file. The registration says what root
// runs, so it lives where only root writes; the state (and a stop request in it)
// lives in a folder that the service's group shares. The manager writes the state
// on start and stop; the running service writes its own as it moves from start
// pending to running and on to stopped.
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/ServiceManager.h"

namespace platform {

// States, their lock and the service's log: $ORVANE_SERVICE_DIR or /var/lib/orvane/services.
std::filesystem::path BuiltinServiceDir();
// Registrations: $ORVANE_SERVICE_REGISTRATIONS, else $ORVANE_SERVICE_DIR, else /etc/orvane/services.
std::filesystem::path BuiltinRegistrationDir();

std::filesystem::path RegistrationFile(const std::filesystem::path& dir, const std::string& name);
std::filesystem::path StateFile(const std::filesystem::path& dir, const std::string& name);
std::filesystem::path LogFile(const std::filesystem::path& dir, const std::string& name);

void WriteRegistration(const std::filesystem::path& file, const ServiceConfig& config);
// nullopt when there is none; throws ServiceError when the file, or a folder on
// its way, is not root's (or the caller's) alone.
std::optional<ServiceConfig> ReadRegistration(const std::filesystem::path& file);

// Written atomically (a temporary file renamed over the old one). A state file
// that is a link or not a plain file reads as none.
void WriteState(const std::filesystem::path& file, const ServiceStatus& status);
std::optional<ServiceStatus> ReadState(const std::filesystem::path& file);

// Environment variable through which the built-in manager tells a service it
// started where to report its state.
inline constexpr const char* kStateFileVariable = "ORVANE_SERVICE_STATE_FILE";

}  // namespace platform

namespace platform {

// Reads, changes and writes the state file under an exclusive lock shared by the
// manager and the service, so that neither overwrites the other's newer state.
// `change` receives the current state (nullopt when there is none yet).
void UpdateState(const std::filesystem::path& file, const std::function<void(std::optional<ServiceStatus>&)>& change);

}  // namespace platform
