#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <thread>
#include <vector>

// Present only where the process allocates through the thread-caching allocator.
extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value) __attribute__((weak));

/// Runs `work(part, first, last)` over [0, count) in `parts` pieces side by side, the first on the calling thread, and
/// returns once all are done. The pieces must touch nothing that another piece writes.
template <typename Work>
void KXExploreInParts(size_t count, size_t parts, const Work& work)
{
    parts = std::max<size_t>(parts, 1);
    std::vector<std::future<void>> running;
    for (size_t part = 1; part < parts; ++part)
        running.push_back(std::async(std::launch::async, work, part, count * part / parts, count * (part + 1) / parts));
    work(size_t(0), size_t(0), count / parts);
    for (auto& part : running)
        part.get();
}

/// How many pieces a job over `count` elements is worth: one below `minimum`, else one for each core, at most `most`.
inline size_t KXExplorePartsFor(size_t count, size_t minimum, unsigned most = 8)
{
    return count < minimum ? 1 : size_t(std::clamp(std::thread::hardware_concurrency(), 1u, most));
}

/// How many pieces letting go of `count` elements that other threads made is worth. The system's allocator frees them
/// side by side; the thread-caching one hands what a thread frees back to lists that all threads share, under one
/// lock each, so that threads freeing together mostly wait for each other there, and one thread alone is faster.
inline size_t KXExploreReleasePartsFor(size_t count, size_t minimum, unsigned most = 8)
{
    return MallocExtension_GetNumericProperty ? 1 : KXExplorePartsFor(count, minimum, most);
}
