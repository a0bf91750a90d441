/*
 * Collects the distinct targets of Down notices that are to be mailed. Up to kMaxOutageRoutes of
 * them are traced on parallel threads, and each target's route is then copied into every notice
 * that names it.
 */
#include "service/OutageRoutes.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <thread>

namespace {

// The IP is preferred; Host is used only when IP is empty.
const std::string& RouteTarget(const Notice& n) { return n.IP.empty() ? n.Host : n.IP; }

}  // namespace

void AddOutageRoutes(std::vector<Notice>& notices, const TraceLimits& limits) {
    // One route per target, in the order the targets first come.
    std::map<std::string, std::size_t> slotOf;
    std::vector<std::string> targets;
    for (const Notice& n : notices) {
        if (n.Kind != NoticeKind::Down || !n.Mail || RouteTarget(n).empty()) continue;
        // emplace fails for a target already seen, so each target keeps the slot it got on first
        // appearance.
        if (slotOf.emplace(RouteTarget(n), targets.size()).second) targets.push_back(RouteTarget(n));
    }
    if (targets.empty()) return;
    const std::size_t traced = std::min(targets.size(), kMaxOutageRoutes);
    std::vector<std::vector<std::string>> routes(targets.size());
    {
        std::vector<std::jthread> tracers;
        tracers.reserve(traced);
        for (std::size_t i = 0; i < traced; ++i) {
            try {
                // Each thread writes only its own routes[i], so no lock is needed; every jthread
                // joins when the block ends.
                tracers.emplace_back([&routes, &targets, &limits, i] { routes[i] = TraceRoute(targets[i], limits); });
            } catch (const std::system_error&) {
                // Only this target loses its route; the other targets are still traced.
                routes[i] = {"traceroute not taken: no thread could be started"};
            }
        }
    }  // every tracer has ended here
    // With 20 targets, slots 16 to 19 get this line.
    for (std::size_t i = traced; i < targets.size(); ++i)
        routes[i] = {"traceroute left out: more than " + std::to_string(kMaxOutageRoutes) +
                     " hosts went down in this cycle"};
    for (Notice& n : notices) {
        // Same filter as the first loop, so slotOf.at always finds the target.
        if (n.Kind != NoticeKind::Down || !n.Mail || RouteTarget(n).empty()) continue;
        n.Evidence.Traceroute = routes[slotOf.at(RouteTarget(n))];
    }
}
