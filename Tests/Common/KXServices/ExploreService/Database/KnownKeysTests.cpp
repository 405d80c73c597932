/*
 * Puts the known-key set and a plain key set through the same inserts and erases, and demands the
 * same answer from both after every step. Membership, growth and clearing are compared once the
 * rounds are done.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreKnownKeys.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace {

KXExploreKey keyOf(std::string identifier)
{
    return KXExploreKey(std::move(identifier), KXExploreKey::kOriginExploreService);
}

} // namespace

// Against the set it stands in for, through growth and much erasing: catalog keys, long and empty identifiers, keys
// that differ in flags only, which count as one key.
TEST(KnownKeys, HoldWhatAKeySetHolds)
{
    // The fixed seed repeats the same sequence of keys and steps on every run, so a round number
    // printed by a failure can be reproduced.
    std::mt19937 rng(3);
    KXExploreKnownKeys known;
    KXExploreKeySet reference;
    const auto randomKey = [&] {
        const size_t length = rng() % 4 == 0 ? 20 + rng() % 40 : 20;
        std::string identifier = "PICT";
        while (identifier.size() < length)
            identifier.push_back(char(rng() % 3 == 0 ? 0 : rng() % 256));
        return keyOf(identifier.substr(0, length));
    };
    std::vector<KXExploreKey> seen {keyOf(""), keyOf(std::string(24, 'x')), keyOf(std::string(25, 'x'))};
    for (int round = 0; round < 60'000; ++round) {
        // Fresh random keys hardly ever collide, so about one round in three takes a key seen
        // before; without that, duplicate inserts and erases of held keys would go almost
        // untested.
        const KXExploreKey key = seen.size() > 10 && rng() % 3 == 0 ? seen[rng() % seen.size()] : randomKey();
        seen.push_back(key);
        if (rng() % 4 == 0)
            ASSERT_EQ(known.erase(key), reference.erase(key) == 1) << round;
        else
            ASSERT_EQ(known.insert(key), reference.insert(key).second) << round;
        ASSERT_EQ(known.size(), reference.size());
    }
    for (const KXExploreKey& key : seen)
        ASSERT_EQ(known.contains(key), reference.contains(key));
    KXExploreKey flagged(std::string(seen.back().value()), true, true);
    EXPECT_EQ(known.contains(flagged), reference.contains(flagged));

    known.reserve(200'000);
    for (const KXExploreKey& key : seen)
        ASSERT_EQ(known.contains(key), reference.contains(key)) << "after growing";
    // A key held before the clearing must count as new afterwards.
    known.clear();
    EXPECT_TRUE(known.empty());
    EXPECT_FALSE(known.contains(seen.front()));
    EXPECT_TRUE(known.insert(seen.front()));
}
