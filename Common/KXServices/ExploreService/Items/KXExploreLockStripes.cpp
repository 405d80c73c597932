#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"

#include <cstdint>

namespace {

/// Enough that threads working on different items seldom meet on one, few enough to stay in the caches.
constexpr size_t kStripeCount = 1024;

/// One to a cache line, so that threads on neighbouring stripes don't slow each other down.
struct alignas(64) Stripe {
    std::mutex mutex;
};

Stripe gStripes[kStripeCount];

} // namespace

std::mutex& KXExploreLockStripes::of(const void* object)
{
    // The low bits of a heap address say little; a multiplicative hash spreads the rest over the table.
    const auto address = reinterpret_cast<uintptr_t>(object) >> 4;
    const auto mixed = uint64_t(address) * 0x9E3779B97F4A7C15ull;
    return gStripes[(mixed >> 32) % kStripeCount].mutex;
}
