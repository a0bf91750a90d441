// orvanesvc: the monitoring service.
#include <iostream>

#include "platform/ServiceApplication.h"
#include "service/TKestraneOrvane.h"

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    const platform::ServiceDescription description{"KestraneOrvane", "Orvane", 5000, true};
    return platform::RunServiceApplication(argc, argv, description, [](platform::RunMode mode) {
        return std::make_unique<TKestraneOrvane>(mode == platform::RunMode::Once, &std::cerr);
    });
}
