/*
 * Drives the item table with 40,000 random lookups, additions, removals and guid claims, and
 * repeats each change on two ordered maps that serve as the reference. One map holds the entries
 * by key value, the other names the key that currently owns each guid. Every round compares the
 * lookup of one key; a full comparison of both maps with the table runs at intervals and at the
 * end. After that the table is enlarged, compared once more and emptied.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreItemTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// What the table should hold for one key. The guid is the one this entry claimed last, and it
// stays here even after another entry has taken it over; who is found by it is up to the claims
// map.
struct Held {
    KXExploreKey key;
    KXExploreBaseItem* item;
    QString guid;
};

// Compares the flags, origin and type as well as the value, since a table that found the right
// entry could still hand back a key that had lost one of these.
bool sameKey(const KXExploreKey& a, const KXExploreKey& b)
{
    return a.value() == b.value() && a.empty() == b.empty() && a.isRoot() == b.isRoot() && a.isGuid() == b.isGuid()
        && a.origin() == b.origin() && a.itemType() == b.itemType();
}

} // namespace

// Against maps that do what its entries and guid claims stand for, through growth, removals that move the last entry
// and claims that pass from entry to entry: catalog keys, long ones, keys with flags, origins and types of their own.
TEST(ItemTable, HoldsWhatMapsOfKeysAndGuidsHold)
{
    std::mt19937 rng(5);
    // Owns the photos for the whole test, so the plain pointers in the reference map stay valid
    // after the table lets an entry go. Many entries share one photo.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> pool;
    for (int index = 0; index < 40; ++index)
        pool.push_back(KXMakeShared<KXExplorePhoto>());
    const auto randomKey = [&] {
        // Four in five identifiers have 20 characters, the others 25 to 54. About a quarter of the
        // characters after the prefix are nulls, so an identifier cut at its first null would no
        // longer match.
        std::string identifier = "PICT";
        const size_t length = rng() % 5 == 0 ? 25 + rng() % 30 : 20;
        while (identifier.size() < length)
            identifier.push_back(char(rng() % 4 == 0 ? 0 : 'a' + rng() % 3));
        KXExploreKey key(std::move(identifier), rng() % 2 == 0, rng() % 3 == 0);
        // 70,000 does not fit in 16 bits, so an origin stored that narrowly would come back
        // changed.
        key.setOrigin(KXExploreKey::KeyOrigin(rng() % 4 == 0 ? 70'000 : rng() % 4));
        key.setItemType(int(rng() % 10));
        return key;
    };
    // With only 300 names, entries keep taking guids from each other; one draw in eight gives no
    // guid at all.
    const auto randomGuid = [&] { return rng() % 8 == 0 ? QString() : QStringLiteral("G%1").arg(rng() % 300); };

    KXExploreItemTable table;
    std::map<std::string, Held> held;
    std::map<QString, std::string> claims;
    std::vector<KXExploreKey> seen;
    // Drops a claim only if this entry still owns it. If A claimed G1 and B took it later, the map
    // says B, and removing A must leave B findable by G1.
    const auto forget = [&](const Held& entry) {
        if (const auto claim = claims.find(entry.guid); claim != claims.end() && claim->second == entry.key.value())
            claims.erase(claim);
    };
    // A failed ASSERT leaves only this lambda, not the test around it. The negative rounds passed
    // at the end tell the last two checks apart in the output.
    const auto check = [&](int round) {
        ASSERT_EQ(table.size(), held.size()) << round;
        for (const auto& [identifier, entry] : held) {
            const uint32_t position = table.find(entry.key);
            ASSERT_NE(position, KXExploreItemTable::kNone) << round;
            ASSERT_TRUE(sameKey(table.at(position).key.key(), entry.key)) << round;
            ASSERT_EQ(table.at(position).item.get(), entry.item) << round;
            ASSERT_EQ(table.at(position).guid, entry.guid) << round;
        }
        for (int guid = 0; guid < 300; ++guid) {
            const QString name = QStringLiteral("G%1").arg(guid);
            const uint32_t position = table.findGuid(name);
            const auto claim = claims.find(name);
            ASSERT_EQ(position == KXExploreItemTable::kNone, claim == claims.end()) << round;
            if (claim != claims.end())
                ASSERT_EQ(table.at(position).key.identifier(), claim->second) << round;
        }
    };

    for (int round = 0; round < 40'000; ++round) {
        // About half the rounds return to an earlier key, which may be held, removed or never
        // added, so misses are tested as well as hits.
        const KXExploreKey key = !seen.empty() && rng() % 2 == 0 ? seen[rng() % seen.size()] : randomKey();
        seen.push_back(key);
        // The position is used before anything else changes the table; a removal may move another
        // entry into its place, so none is kept for a later round.
        const uint32_t position = table.find(key);
        const auto found = held.find(key.value());
        ASSERT_EQ(position == KXExploreItemTable::kNone, found == held.end()) << round;
        if (found == held.end()) {
            if (rng() % 5 != 0) {
                KXExploreBaseItem* item = pool[rng() % pool.size()].get();
                const uint32_t added = table.add(key, KXRetain(item));
                Held entry {key, item, {}};
                const QString guid = randomGuid();
                table.claimGuid(added, guid);
                forget(entry);
                entry.guid = guid;
                if (!guid.isEmpty())
                    claims[guid] = key.value();
                held.emplace(key.value(), entry);
            }
        } else if (rng() % 3 == 0) {
            const KXSharedPtrCpp<KXExploreBaseItem> removed = table.removeAt(position);
            ASSERT_EQ(removed.get(), found->second.item);
            // Must come before the erase, which destroys the entry whose guid and key are read
            // here.
            forget(found->second);
            held.erase(found);
        } else {
            // A claim moves on: the entry's own goes, and the new guid's claimant loses it.
            const QString guid = randomGuid();
            table.claimGuid(position, guid);
            forget(found->second);
            found->second.guid = guid;
            if (!guid.isEmpty())
                claims[guid] = key.value();
        }
        if (round % 1000 == 0)
            check(round);
    }
    check(-1);

    // Making room must not disturb what is held, so the whole comparison runs again before the
    // table is emptied.
    table.reserve(100'000);
    check(-2);
    const std::vector<KXExploreItemTable::Entry> taken = table.takeAll();
    EXPECT_EQ(taken.size(), held.size());
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(seen.front()), KXExploreItemTable::kNone);
    EXPECT_EQ(table.findGuid(QStringLiteral("G1")), KXExploreItemTable::kNone);
}
