// orvanesvc: the monitoring service.
#include <csignal>
#include <iostream>

#include "platform/ServiceApplication.h"
#include "service/TKestraneOrvane.h"

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    // A peer that hangs up must fail one probe's write, not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    const platform::ServiceDescription description{"KestraneOrvane", "Orvane", 5000, true, ORVANE_VERSION};
    return platform::RunServiceApplication(argc, argv, description, [](platform::RunMode mode) {
        return std::make_unique<TKestraneOrvane>(mode == platform::RunMode::Once, &std::cerr);
    });
}
