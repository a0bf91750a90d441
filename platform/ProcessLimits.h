#pragma once
// How many worker threads this process can hold at once, each with one socket
// and a stack of a given size, read from the real limits of the process and
// the machine at the moment of the call (open files, threads and process ids,
// memory maps, address space and free memory), less what is in use already and
// a reserve for the service's own files, mail and alert programs. Of what the
// whole machine shares (process ids) only half of the free part is counted.
#include <cstddef>
#include <string>

namespace platform {

struct WorkerCapacity {
    std::size_t Workers = 0;  // the smallest of the figures below, at least 1
    std::size_t ByFiles = 0;
    std::size_t ByThreads = 0;
    std::size_t ByMaps = 0;
    std::size_t ByMemory = 0;
    std::string Describe() const;  // "N (files F, threads T, maps M, memory B)"
};

WorkerCapacity MeasureWorkerCapacity(std::size_t stackSize);

}  // namespace platform
