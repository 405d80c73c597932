#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace {

/// Logs every failure but a cancellation, and passes it on.
int logged(int status, int line)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KXLogEvent(status, __FILE_NAME__, line);
    return status;
}
#define KX_NOTED(status) logged((status), __LINE__)

/// Releases the items of a bulk read when the step ends.
struct ItemsReleaser {
    std::vector<KXExploreBaseItem*>& items;
    ~ItemsReleaser()
    {
        for (KXExploreBaseItem* item : items)
            if (item)
                item->Release();
    }
};

/// Releases the items of a big bulk read when the step ends, a long list on several threads: the cache mostly holds
/// them too, so that a release only counts down.
struct ItemsReleaserInParts {
    std::vector<KXExploreBaseItem*>& items;
    ~ItemsReleaserInParts()
    {
        constexpr size_t kParallelReleaseMinimum = 20'000;
        KXExploreInParts(items.size(), KXExplorePartsFor(items.size(), kParallelReleaseMinimum),
                         [this](size_t, size_t first, size_t last) {
                             for (size_t index = first; index < last; ++index)
                                 if (items[index])
                                     items[index]->Release();
                         });
    }
};

/// How the walk finds an item of a level listed ahead: not listed there, listed, or one whose listing failed.
constexpr char kNotListed = 0;
constexpr char kListed = 1;
constexpr char kNotListable = 2;

// Reading matches with this flag keeps cloud sync to what it holds locally.
constexpr int kCloudUnreadable = kKXErrForbidden;

/// Whether matching an item against the tree reads nothing but the item itself and the folders and albums that the
/// cache holds whenever it reads them: no criterion that asks whether an item lies in a cataloged folder, in an album
/// of a name, or below parents other than the walk's own.
bool readsOnlyTheItem(const KXExploreSearchNode* node, bool isTop)
{
    if (!node)
        return true;
    if (const KXExploreSearchParams* params = node->getLeftParams()) {
        QString album;
        KXExploreSearchOperator op = kSearchOpNone;
        params->album(album, op);
        if (!params->catalogEmpty() || !album.isEmpty() || op != kSearchOpNone
            || (!isTop && !params->parents().isEmpty()))
            return false;
    }
    for (const KXExploreSearchNode* left : node->getLeftNodes())
        if (!readsOnlyTheItem(left, false))
            return false;
    return readsOnlyTheItem(node->getRightNode(), false);
}

/// An open-addressed table of numbers under 64-bit hashes, for the many entries that one search notes: it grows by
/// doubling and never forgets an entry, and its slots lie in one block, made and let go at once.
class NoteTable {
public:
    void reserve(size_t count)
    {
        if (2 * count > mSlots.size())
            grow(std::bit_ceil(std::max<size_t>(16, 2 * count)));
    }
    /// Adds `value` under `hash`, beside any entries of that hash.
    void add(uint64_t hash, uint32_t value)
    {
        reserve(mCount + 1);
        place(mSlots, stored(hash), value);
        ++mCount;
    }
    /// The first value under `hash` for which `matches` is true, or null.
    template <typename Matches>
    uint32_t* find(uint64_t hash, const Matches& matches)
    {
        if (mSlots.empty())
            return nullptr;
        hash = stored(hash);
        const size_t mask = mSlots.size() - 1;
        for (size_t index = size_t(hash) & mask; mSlots[index].hash != 0; index = (index + 1) & mask)
            if (mSlots[index].hash == hash && matches(mSlots[index].value))
                return &mSlots[index].value;
        return nullptr;
    }
    /// Asks for the slot where `hash` is looked for first, ahead of a look-up or an addition that doesn't grow the
    /// table.
    void prefetch(uint64_t hash) const
    {
        if (!mSlots.empty())
            __builtin_prefetch(&mSlots[size_t(stored(hash)) & (mSlots.size() - 1)]);
    }
    /// Empties the table and lets its slots go.
    void clear()
    {
        std::vector<Slot>().swap(mSlots);
        mCount = 0;
    }
    size_t size() const { return mCount; }

private:
    // A slot takes twelve bytes: a hash of 0 marks it free, so that the hashes it holds have their lowest bit set,
    // and two hashes that differ in that bit alone count as one.
#pragma pack(push, 4)
    struct Slot {
        uint64_t hash = 0;
        uint32_t value = 0;
    };
#pragma pack(pop)
    static_assert(sizeof(Slot) == 12);
    static uint64_t stored(uint64_t hash)
    {
        return hash | 1;
    }
    static void place(std::vector<Slot>& into, uint64_t hash, uint32_t value)
    {
        const size_t mask = into.size() - 1;
        size_t index = size_t(hash) & mask;
        while (into[index].hash != 0)
            index = (index + 1) & mask;
        into[index] = {hash, value};
    }
    void grow(size_t capacity)
    {
        std::vector<Slot> grown(capacity);
        for (const Slot& slot : mSlots)
            if (slot.hash != 0)
                place(grown, slot.hash, slot.value);
        mSlots = std::move(grown);
    }

    std::vector<Slot> mSlots; // A power of two of them, or none.
    size_t mCount = 0;
};

/// Notes kept in several tables by the top bits of their hashes, so that the tables take the notes of one batch
/// side by side, each on its own thread; the entries of one hash lie in one table, in the order added.
class ShardedNotes {
public:
    static constexpr size_t kShards = 8;
    static size_t shardOf(uint64_t hash) { return size_t((hash * 0x9E3779B97F4A7C15ULL) >> 61); }
    NoteTable& shard(uint64_t hash) { return mShards[shardOf(hash)]; }
    NoteTable& at(size_t shard) { return mShards[shard]; }
    template <typename Matches>
    uint32_t* find(uint64_t hash, const Matches& matches)
    {
        return shard(hash).find(hash, matches);
    }
    void prefetch(uint64_t hash) const { mShards[shardOf(hash)].prefetch(hash); }
    void clear()
    {
        for (NoteTable& table : mShards)
            table.clear();
    }

private:
    static_assert(kShards == 8, "the shard is the hash's top three bits");
    std::array<NoteTable, kShards> mShards;
};

/// The hash of a key's identifier, spread over every bit.
uint64_t hashOfKey(std::string_view value)
{
    return uint64_t(std::hash<std::string_view>()(value)) * 0x9E3779B97F4A7C15ULL;
}

} // namespace

/// What a walk's read ahead left out of the object cache. A level of the walk is read ahead as the model does, and
/// each photo of it is matched as it is read: one that matches is taken in as the read ahead would take it, and one
/// that doesn't is let go at once and only its children are kept, here. A search over many photos so never holds
/// those that it doesn't find. What the search gives is what it gives where every photo is taken in: the cache
/// answers for each key as it would (a photo left out is one that no other item of the walk named by its guid), and
/// the matches come out in the same order.
///
/// This holds only while matching a photo reads nothing but the photo, and no item of the walk looks photos up by
/// their guids (stacks, versions, albums, smart albums): at the first such item, and wherever the search matches in
/// order or groups RAW and JPEG files, what was left out is taken in and the search goes on as it would.
struct KXExploreSearchEngine::Aside {
    /// The tree as it matches after the walk, with the walk's parents emptied.
    KXSharedPtrCpp<KXExploreSearchNode> matcher;
    bool on = true;
    /// A photo left out, with its children; `taken` once it went into the cache after all, or from the start where a
    /// record read before it had its guid.
    struct LeftOut {
        KXExploreKey key;
        std::vector<KXExploreKey> children;
        bool taken = false;
    };
    /// The photos left out in the order noted, in blocks that a level's parts make side by side; a photo stays where
    /// it is noted until all go.
    class LeftOutStore {
    public:
        size_t size() const { return mCount; }
        LeftOut& operator[](size_t index)
        {
            const auto block = std::upper_bound(mStarts.begin(), mStarts.end(), index) - 1;
            return mBlocks[size_t(block - mStarts.begin())][index - *block];
        }
        /// Adds the block's photos after those noted.
        void append(std::vector<LeftOut>&& block)
        {
            if (block.empty())
                return;
            mStarts.push_back(mCount);
            mCount += block.size();
            mBlocks.push_back(std::move(block));
        }
        template <typename Visit>
        void forEach(const Visit& visit)
        {
            for (std::vector<LeftOut>& block : mBlocks)
                for (LeftOut& photo : block)
                    visit(photo);
        }
        void clear()
        {
            std::vector<std::vector<LeftOut>>().swap(mBlocks);
            std::vector<size_t>().swap(mStarts);
            mCount = 0;
        }

    private:
        std::vector<std::vector<LeftOut>> mBlocks;
        std::vector<size_t> mStarts; // Where each block's photos begin.
        size_t mCount = 0;
    };
    LeftOutStore leftOut;
    /// The photos left out, by the hash of their keys, and how many of them are not taken.
    ShardedNotes unmatched;
    size_t unmatchedCount = 0;
    /// The guids of the records that the walk read ahead (hashed: two guids of one hash count as one, which only
    /// takes more in), each naming the photo left out that first had it, or `kTaken` where that record was taken in.
    static constexpr uint32_t kTaken = std::numeric_limits<uint32_t>::max();
    ShardedNotes guids;
    /// The photos that matched as they were read and were taken in, in order once the walk is over: the same object,
    /// found again, matches again.
    std::vector<const KXExploreBaseItem*> matched;
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> matchedHeld;

    /// What is left out and not taken under the key, or null.
    LeftOut* find(const KXExploreKey& key)
    {
        if (unmatchedCount == 0 || key.origin() == KXExploreKey::kOriginCloudConnect)
            return nullptr;
        const std::string_view value = key.value();
        const uint32_t* found = unmatched.find(hashOfKey(value), [&](uint32_t index) {
            return !leftOut[index].taken && leftOut[index].key.value() == value;
        });
        return found ? &leftOut[*found] : nullptr;
    }
    /// Counts the photo as taken into the cache.
    void take(LeftOut& photo)
    {
        if (!photo.taken)
            --unmatchedCount;
        photo.taken = true;
    }
    bool matchedAtRead(const KXExploreBaseItem* item) const
    {
        return std::binary_search(matched.begin(), matched.end(), item);
    }
};

KXExploreSearchEngine::KXExploreSearchEngine() = default;
KXExploreSearchEngine::~KXExploreSearchEngine() = default;

void KXExploreSearchEngine::setRawJpgGroupingHelper(KXExploreRawJpgGroupingHelper* helper)
{
    mGroupingHelper = KXSharedPtrCpp<KXExploreRawJpgGroupingHelper>::retain(helper);
}

void KXExploreSearchEngine::setProgress(__KXProgress* progress)
{
    mProgress = KXSharedPtrC<__KXProgress>::retain(progress);
}

void KXExploreSearchEngine::setSession(IKXExploreDatabaseSession* session)
{
    mSession = KXSharedPtrCpp<IKXExploreDatabaseSession>::retain(session);
}

int KXExploreSearchEngine::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    if (!mModel || !node || !node->valid())
        return KX_NOTED(kKXErrBadParam);
    const QSet<int> types = node->types();
    if (types.size() == 1 && types.contains(kExploreItemTypeAlbum)) {
        if (!mTools)
            return KX_NOTED(kKXErrBadParam);
        KXExploreObjectCache* cache = mModel->cache();
        if (!cache)
            return KX_NOTED(kKXErrNoObject);
        return KX_NOTED(cache->searchAdvanced(node, sort, mTools, view, nullptr));
    }
    if (!node->catalog() && !node->catalogRoot()) {
        if (!node->parents().isEmpty() || node->album().isValid())
            return KX_NOTED(searchChildren(node, sort, view));
        return KX_NOTED(searchDatabase(node, sort, view));
    }
    return KX_NOTED(searchCatalog(node, sort, view));
}

int KXExploreSearchEngine::finishView(KXExploreResultSet* results, const KXExploreSortParams& sort,
                                      KXExploreResultView*& view)
{
    view = new KXExploreResultView(results);
    if (sort.empty())
        return kKXNoError;
    if (mProgress)
        KXProgressSetStageName(mProgress, QStringLiteral("Sorting..."));
    return KX_NOTED(view->sort(sort, false));
}

int KXExploreSearchEngine::finishGroupedView(KXExploreResultSet* results, KXExploreRawJpgGroupingHelper* grouping,
                                             const KXExploreSortParams& sort, KXExploreResultView*& view)
{
    view = new KXExploreResultView(results);
    grouping->groupItems(view);
    view->setRawJpgGroupingHelper(grouping);
    if (sort.empty())
        return kKXNoError;
    if (mProgress)
        KXProgressSetStageName(mProgress, QStringLiteral("Sorting..."));
    return KX_NOTED(view->sort(sort, false));
}

int KXExploreSearchEngine::searchDatabase(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    view = nullptr;
    if (!mSession)
        return KX_NOTED(kKXErrNoObject);
    auto database = KXSharedPtrCpp<IExploreDatabase>::adopt(mSession->databaseCopy());
    if (!database)
        return KX_NOTED(kKXErrNoObject);
    QList<KXExploreBaseItem*> items;
    const int error = database->searchAdvanced(node, sort, mProgress, mTools, items);
    std::vector<KXExploreBaseItem*> owned(items.begin(), items.end());
    const ItemsReleaser releaser {owned};
    if (error != kKXNoError)
        return error;
    auto results = KXMakeShared<KXExploreResultSet>();
    for (KXExploreBaseItem* item : owned)
        results->set(item->id(), item);
    return finishView(results.get(), sort, view);
}

bool KXExploreSearchEngine::mayMatchAside(KXExploreSearchNode* node, bool groupsRawAndJpeg) const
{
    // Matching in order counts the candidates offline and grouping looks at every candidate: both need them all.
    return node->recursive() && node->threads() != 1 && !groupsRawAndJpeg && mModel && mModel->cache()
        && readsOnlyTheItem(node, true);
}

bool KXExploreSearchEngine::readLevelAside(const std::vector<const KXExploreKey*>& ahead, Aside& aside)
{
    std::vector<const KXExploreKey*> unread;
    if (!mModel->unreadKeys(ahead, unread, mSession))
        return false;
    KXExploreObjectCache* cache = mModel->cache();
    struct Read {
        KXExploreBaseItem* item = nullptr; // To be taken in; a reference.
        std::vector<KXExploreKey> children;
        size_t guid = 0;
        uint64_t keyHash = 0; // Of a photo left out.
        bool hasGuid = false;
        bool read = false;
        bool leftOut = false;
        bool matched = false;
        bool photoOrFolder = true;
    };
    std::vector<Read> reads(unread.size());
    const KXExploreSearchNode* matcher = aside.matcher.get();
    IKXExploreToolsForFilter* tools = mTools;
    mModel->readAside(unread, mSession, [&](size_t index, KXExploreBaseItem* item) {
        Read& read = reads[index];
        read.read = true;
        const QString guid = item->guid();
        read.hasGuid = !guid.isEmpty();
        read.guid = read.hasGuid ? qHash(guid) : 0;
        const ExploreItemType type = item->type();
        read.photoOrFolder = type == kExploreItemTypePhoto || type == kExploreItemTypeFolder;
        // Only a photo read under its own key, whose guid the cache doesn't hold, may be left out.
        if (type == kExploreItemTypePhoto && read.hasGuid && item->id() == *unread[index] && !cache->guidExists(guid)) {
            read.matched = matcher->matchAdvanced(item, true, true, tools);
            if (!read.matched) {
                {
                    const KXExploreItemLocker locker(item);
                    item->getChildren(read.children);
                }
                read.leftOut = true;
                read.keyHash = hashOfKey(unread[index]->value());
                item->Release();
                return;
            }
        }
        read.item = item;
    });
    // The reads are noted side by side. Each read's place among the kept keys, the matches and the photos left out is
    // counted first; a photo left out whose guid was met before has a place too, noted as taken, so that it is never
    // found. The guids and the photos left out lie in tables by the top bits of their hashes, and each table is noted
    // in the reads' order on a thread of its own, so that the first record met with a guid is the one noted under it.
    // What a guid met before takes into the cache is read afterwards, in the reads' order.
    constexpr size_t kParallelNotesMinimum = 4096;
    constexpr size_t kShards = ShardedNotes::kShards;
    const size_t count = reads.size();
    const size_t parts = KXExplorePartsFor(count, kParallelNotesMinimum);
    struct Part {
        size_t leftOut = 0;
        size_t kept = 0;
        size_t matched = 0;
        bool onlyPhotosAndFolders = true;
        // The reads of the part with a guid, and the photos of it left out, by the table that notes them.
        std::array<std::vector<uint32_t>, kShards> withGuid;
        std::array<std::vector<uint32_t>, kShards> leftOutKeys;
    };
    std::vector<Part> counted(parts);
    KXExploreInParts(count, parts, [&](size_t part, size_t first, size_t last) {
        Part& counts = counted[part];
        for (size_t index = first; index < last; ++index) {
            const Read& read = reads[index];
            if (!read.read)
                continue;
            counts.onlyPhotosAndFolders = counts.onlyPhotosAndFolders && read.photoOrFolder;
            if (read.hasGuid)
                counts.withGuid[ShardedNotes::shardOf(read.guid)].push_back(uint32_t(index));
            if (read.leftOut) {
                ++counts.leftOut;
                counts.leftOutKeys[ShardedNotes::shardOf(read.keyHash)].push_back(uint32_t(index));
            } else {
                ++counts.kept;
                counts.matched += read.matched ? 1 : 0;
            }
        }
    });
    bool onlyPhotosAndFolders = true;
    std::vector<size_t> leftOutFrom(parts);
    std::vector<size_t> keptFrom(parts);
    std::vector<size_t> matchedFrom(parts);
    size_t leftOut = aside.leftOut.size();
    size_t kept = 0;
    size_t matched = aside.matched.size();
    for (size_t part = 0; part < parts; ++part) {
        onlyPhotosAndFolders = onlyPhotosAndFolders && counted[part].onlyPhotosAndFolders;
        leftOutFrom[part] = leftOut;
        keptFrom[part] = kept;
        matchedFrom[part] = matched;
        leftOut += counted[part].leftOut;
        kept += counted[part].kept;
        matched += counted[part].matched;
    }
    std::vector<const KXExploreKey*> keys(kept, nullptr);
    std::vector<KXExploreBaseItem*> items(kept, nullptr);
    const ItemsReleaserInParts releaser {items};
    // Each part makes the block of the photos that it left out.
    std::vector<std::vector<Aside::LeftOut>> leftOutBlocks(parts);
    aside.matched.resize(matched, nullptr);
    aside.matchedHeld.resize(matched);
    // Where each photo left out lies among the notes.
    std::vector<uint32_t> leftOutAt(count, 0);
    KXExploreInParts(count, parts, [&](size_t part, size_t first, size_t last) {
        size_t nextLeftOut = leftOutFrom[part];
        size_t nextKept = keptFrom[part];
        size_t nextMatched = matchedFrom[part];
        std::vector<Aside::LeftOut>& block = leftOutBlocks[part];
        block.resize(counted[part].leftOut);
        for (size_t index = first; index < last; ++index) {
            Read& read = reads[index];
            if (!read.read)
                continue;
            if (read.leftOut) {
                Aside::LeftOut& photo = block[nextLeftOut - leftOutFrom[part]];
                photo.key = *unread[index];
                photo.children = std::move(read.children);
                leftOutAt[index] = uint32_t(nextLeftOut++);
                continue;
            }
            keys[nextKept] = unread[index];
            items[nextKept++] = std::exchange(read.item, nullptr);
            if (read.matched) {
                aside.matched[nextMatched] = items[nextKept - 1];
                aside.matchedHeld[nextMatched++] = KXSharedPtrCpp<KXExploreBaseItem>::retain(items[nextKept - 1]);
            }
        }
    });
    for (std::vector<Aside::LeftOut>& block : leftOutBlocks)
        aside.leftOut.append(std::move(block));
    // A guid met before: the record that had it first is held as a read would hold it, and this one goes the way
    // that its own read goes, a photo left out being let go.
    struct Met {
        uint32_t read = 0;
        uint32_t held = 0;
    };
    std::array<std::vector<Met>, kShards> met;
    std::vector<char> dropped(count, 0);
    constexpr size_t kPrefetchDistance = 16;
    KXExploreInParts(kShards, std::min(parts, kShards), [&](size_t, size_t first, size_t last) {
        for (size_t shard = first; shard < last; ++shard) {
            NoteTable& guids = aside.guids.at(shard);
            size_t added = 0;
            for (const Part& part : counted)
                added += part.withGuid[shard].size();
            guids.reserve(guids.size() + added);
            for (const Part& part : counted) {
                const std::vector<uint32_t>& withGuid = part.withGuid[shard];
                for (size_t at = 0; at < withGuid.size(); ++at) {
                    if (at + kPrefetchDistance < withGuid.size())
                        guids.prefetch(reads[withGuid[at + kPrefetchDistance]].guid);
                    const uint32_t index = withGuid[at];
                    const Read& read = reads[index];
                    if (uint32_t* held = guids.find(read.guid, [](uint32_t) { return true; })) {
                        if (*held != Aside::kTaken) {
                            met[shard].push_back({index, *held});
                            *held = Aside::kTaken;
                        }
                        if (read.leftOut) {
                            dropped[index] = 1;
                            Aside::LeftOut& photo = aside.leftOut[leftOutAt[index]];
                            photo.taken = true;
                            std::vector<KXExploreKey>().swap(photo.children);
                        }
                    } else {
                        guids.add(read.guid, read.leftOut ? leftOutAt[index] : Aside::kTaken);
                    }
                }
            }
        }
    });
    std::array<size_t, kShards> unmatched {};
    KXExploreInParts(kShards, std::min(parts, kShards), [&](size_t, size_t first, size_t last) {
        for (size_t shard = first; shard < last; ++shard) {
            NoteTable& table = aside.unmatched.at(shard);
            size_t added = 0;
            for (const Part& part : counted)
                added += part.leftOutKeys[shard].size();
            table.reserve(table.size() + added);
            for (const Part& part : counted) {
                const std::vector<uint32_t>& photos = part.leftOutKeys[shard];
                for (size_t at = 0; at < photos.size(); ++at) {
                    if (at + kPrefetchDistance < photos.size())
                        table.prefetch(reads[photos[at + kPrefetchDistance]].keyHash);
                    const uint32_t index = photos[at];
                    if (dropped[index])
                        continue;
                    table.add(reads[index].keyHash, leftOutAt[index]);
                    ++unmatched[shard];
                }
            }
        }
    });
    for (const size_t noted : unmatched)
        aside.unmatchedCount += noted;
    std::vector<Met> taken;
    for (std::vector<Met>& shard : met)
        taken.insert(taken.end(), shard.begin(), shard.end());
    std::sort(taken.begin(), taken.end(), [](const Met& one, const Met& other) { return one.read < other.read; });
    for (const Met& each : taken) {
        Aside::LeftOut& held = aside.leftOut[each.held];
        aside.take(held);
        KXExploreBaseItem* raw = nullptr;
        if (mModel->readCopy(held.key, kExploreReadDefault, raw, mSession) == kKXNoError && raw)
            raw->Release();
    }
    // Every read has been handed on: the notes of a big level go before the cache takes the level in.
    std::vector<Read>().swap(reads);
    mModel->takeInRead(keys, items);
    if (!onlyPhotosAndFolders)
        takeAsideIn(aside);
    return true;
}

void KXExploreSearchEngine::takeAsideIn(Aside& aside)
{
    aside.on = false;
    if (aside.unmatchedCount == 0)
        return;
    std::vector<KXExploreKey> keys;
    keys.reserve(aside.unmatchedCount);
    aside.leftOut.forEach([&](Aside::LeftOut& photo) {
        if (!photo.taken)
            keys.push_back(photo.key);
        aside.take(photo);
    });
    aside.unmatched.clear();
    // Their guids are their own, so the order in which they go in changes nothing. A record that fails to read here
    // fails again where the search reads it.
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaser releaser {items};
    mModel->readCopy(keys, kExploreReadDefault, items, mSession);
}

int KXExploreSearchEngine::walkChildren(KXExploreSearchNode* node, bool withRightAlbum,
                                        std::vector<KXExploreKey>& found, Aside* aside)
{
    std::vector<KXExploreKey> queue;
    for (const KXExploreKey& key : node->parents())
        queue.push_back(key);
    if (node->album().isValid())
        queue.push_back(node->album());
    if (withRightAlbum) {
        KXExploreSearchNode* right = node->getRightNode();
        if (right && right->album().isValid())
            queue.push_back(right->album());
    }
    // A recursive walk queues each child that it lists, in the order listed, which is what it finds: the queue past
    // the keys it starts from is handed on as the found keys once the walk is over, rather than kept twice.
    const size_t started = queue.size();
    // Links between catalog items can form a loop; a recursive walk reads each key once. The queue keeps the keys taken
    // from its front, in their places, so that the keys seen are told by their values where they lie. It grows only
    // while a level is walked, after the level's keys were read ahead and looked up.
    NoteTable visited;
    // Whether the key at `at` in the queue, of the hash `hash`, is the first of its value.
    const auto firstVisitOf = [&queue, &visited](size_t at, uint64_t hash) {
        const std::string_view value = queue[at].value();
        if (visited.find(hash, [&](uint32_t seen) { return queue[seen].value() == value; }))
            return false;
        visited.add(hash, uint32_t(at));
        return true;
    };
    int64_t count = 0;
    // Each queued key is read by itself; the keys queued since the last read ahead are read ahead at once, a level of
    // the walk at a time, when the walk comes to them.
    size_t readAheadFrom = 0;
    // Of the level read ahead, from `levelFrom`: whether each key is one not seen before, and what the cache held for
    // it then (a reference each), which the walk takes rather than looking each up again.
    size_t levelFrom = 0;
    std::vector<char> firstSeen;
    std::vector<KXExploreBaseItem*> held;
    const ItemsReleaser releaseHeld {held};
    std::vector<const Aside::LeftOut*> leftOuts;
    // Of the level read ahead: the children that its held items and the photos left out of the cache list, found for
    // the whole level at once on several threads, each part's in one array, and where each item's lie.
    struct Listed {
        uint32_t first = 0;
        uint32_t count = 0;
        uint8_t part = 0;
        char state = kNotListed;
    };
    std::vector<Listed> listedOf;
    std::vector<std::vector<KXExploreKey>> listedKeys;
    KXExploreObjectCache* cache = mModel->cache();
    for (size_t taken = 0; taken < queue.size(); ++taken) {
        if (node->recursive() && taken == readAheadFrom) {
            // The last level's lists, whose keys the queue took, go before the next level is read.
            std::vector<Listed>().swap(listedOf);
            std::vector<std::vector<KXExploreKey>>().swap(listedKeys);
            std::vector<const KXExploreKey*> ahead;
            ahead.reserve(queue.size() - taken);
            for (size_t index = taken; index < queue.size(); ++index)
                ahead.push_back(&queue[index]);
            // A model that reads nothing aside for the level may still read it ahead.
            if (!aside || !aside->on || !readLevelAside(ahead, *aside))
                mModel->prefetch(ahead, mSession);
            readAheadFrom = queue.size();
            // The set grows once for the level rather than again and again as it is walked.
            visited.reserve(queue.size());
            // No key of the level is taken before the level is read ahead, and what is queued meanwhile lies past
            // it: the keys seen are told, and the held items looked up, for the whole level at once.
            levelFrom = taken;
            firstSeen.assign(ahead.size(), 0);
            // A key from the cloud is read through the model, which doesn't look it up in the cache by itself.
            std::vector<char> lookUp(ahead.size(), 0);
            std::vector<const KXExploreKey*> fresh;
            fresh.reserve(ahead.size());
            // The level's hashes are made first, a big level's on several threads, so that the slot that a key a few
            // places on is looked for in is asked for while this one is looked up.
            constexpr size_t kParallelHashMinimum = 4096;
            constexpr size_t kPrefetchDistance = 16;
            std::vector<uint64_t> hashes(ahead.size());
            KXExploreInParts(ahead.size(), KXExplorePartsFor(ahead.size(), kParallelHashMinimum),
                             [&](size_t, size_t first, size_t last) {
                                 for (size_t index = first; index < last; ++index)
                                     hashes[index] = hashOfKey(ahead[index]->value());
                             });
            for (size_t index = 0; index < ahead.size(); ++index) {
                if (index + kPrefetchDistance < ahead.size())
                    visited.prefetch(hashes[index + kPrefetchDistance]);
                firstSeen[index] = ahead[index]->isValid() && firstVisitOf(taken + index, hashes[index]);
                lookUp[index] = firstSeen[index] && ahead[index]->origin() != KXExploreKey::kOriginCloudConnect;
                if (lookUp[index])
                    fresh.push_back(ahead[index]);
            }
            for (KXExploreBaseItem*& item : held) {
                if (item)
                    item->Release();
            }
            held.clear();
            std::vector<KXExploreBaseItem*> found;
            if (cache)
                cache->readCopies(fresh, found);
            held.assign(ahead.size(), nullptr);
            for (size_t index = 0, next = 0; index < ahead.size(); ++index) {
                if (lookUp[index] && next < found.size())
                    held[index] = found[next];
                next += lookUp[index] ? 1 : 0;
            }
            // What the read ahead left out of the cache is found for the whole level at once, on several threads:
            // nothing takes it in while the level is walked.
            leftOuts.assign(ahead.size(), nullptr);
            if (aside && aside->unmatchedCount != 0) {
                constexpr size_t kParallelFindMinimum = 4096;
                KXExploreInParts(ahead.size(), KXExplorePartsFor(ahead.size(), kParallelFindMinimum),
                                 [&](size_t, size_t first, size_t last) {
                                     for (size_t index = first; index < last; ++index)
                                         if (firstSeen[index] && !held[index])
                                             leftOuts[index] = aside->find(*ahead[index]);
                                 });
            }
            // A big level's held items are listed, and let go, side by side; a key that the cache didn't hold is
            // read and listed as the walk comes to it. A level of a few dozen folders may list a great many photos,
            // so that a level counts as big from a few dozen items on.
            constexpr size_t kParallelListMinimum = 64;
            const size_t listParts = KXExplorePartsFor(ahead.size(), kParallelListMinimum);
            listedOf.assign(listParts > 1 ? ahead.size() : 0, Listed());
            listedKeys.assign(listParts > 1 ? listParts : 0, {});
            if (listParts > 1) {
                KXExploreInParts(ahead.size(), listParts, [&](size_t part, size_t first, size_t last) {
                    std::vector<KXExploreKey>& keys = listedKeys[part];
                    std::vector<KXExploreKey> children;
                    for (size_t index = first; index < last; ++index) {
                        Listed& listed = listedOf[index];
                        listed.part = uint8_t(part);
                        if (!firstSeen[index])
                            continue;
                        if (leftOuts[index]) {
                            children = leftOuts[index]->children;
                            listed.state = kListed;
                        } else if (held[index]) {
                            const auto item
                                = KXSharedPtrCpp<KXExploreBaseItem>::adopt(std::exchange(held[index], nullptr));
                            const KXExploreItemLocker locker(item.get());
                            listed.state = item->getChildren(children) == kKXNoError ? kListed : kNotListable;
                        } else {
                            continue;
                        }
                        listed.first = uint32_t(keys.size());
                        listed.count = listed.state == kListed ? uint32_t(children.size()) : 0;
                        if (listed.state == kListed)
                            keys.insert(keys.end(), std::make_move_iterator(children.begin()),
                                        std::make_move_iterator(children.end()));
                        children.clear();
                    }
                });
                // The queue grows once for what the level listed, rather than again and again as the walk queues it.
                size_t listedCount = 0;
                for (const std::vector<KXExploreKey>& keys : listedKeys)
                    listedCount += keys.size();
                queue.reserve(queue.size() + listedCount);
            }
        }
        const KXExploreKey& key = queue[taken];
        KXExploreBaseItem* raw = nullptr;
        const Aside::LeftOut* leftOut = nullptr;
        if (node->recursive()) {
            if (!firstSeen[taken - levelFrom])
                continue;
            // The item held a few places on is asked for while this one is listed.
            constexpr size_t kHeldPrefetchDistance = 8;
            if (taken - levelFrom + kHeldPrefetchDistance < held.size()
                && held[taken - levelFrom + kHeldPrefetchDistance])
                __builtin_prefetch(held[taken - levelFrom + kHeldPrefetchDistance]);
            raw = std::exchange(held[taken - levelFrom], nullptr);
            leftOut = leftOuts[taken - levelFrom];
            if (!listedOf.empty() && listedOf[taken - levelFrom].state != kNotListed) {
                const Listed& listed = listedOf[taken - levelFrom];
                if (listed.state == kListed) {
                    std::vector<KXExploreKey>& keys = listedKeys[listed.part];
                    queue.insert(queue.end(), std::make_move_iterator(keys.begin() + listed.first),
                                 std::make_move_iterator(keys.begin() + listed.first + listed.count));
                }
                if (mProgress && count % 100 == 0) {
                    if (const int error = KXProgressDoProgressUpdateStage(mProgress, count); error != kKXNoError)
                        return KX_NOTED(error);
                }
                ++count;
                continue;
            }
        } else if (!key.isValid()) {
            continue;
        } else if (aside) {
            leftOut = aside->find(key);
        }
        std::vector<KXExploreKey> children;
        int listed = kKXNoError;
        // A photo left out of the cache gives the children that it had when it was read.
        const bool isLeftOut = leftOut != nullptr;
        if (!raw && !isLeftOut) {
            if (const int error = mModel->readCopy(key, kExploreReadDefault, raw, mSession); error != kKXNoError)
                return KX_NOTED(error);
        }
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (isLeftOut) {
            children = leftOut->children;
        } else if (!item) {
            const KXQtLog::LogParams params = KXExplorePrivateUtils::logParams();
            if (*KXExplorePrivateUtils::logLevel() >= 1 && params.filter(1, params))
                KXQtLog::write(params,
                               QStringLiteral("KXExploreSearchEngine::searchChildren() cannot find object for key ")
                                   + key.show());
            continue;
        } else {
            const KXExploreItemLocker locker(item.get());
            listed = item->getChildren(children);
        }
        if (listed == kKXNoError) {
            if (node->recursive())
                queue.insert(queue.end(), std::make_move_iterator(children.begin()),
                             std::make_move_iterator(children.end()));
            else
                found.insert(found.end(), std::make_move_iterator(children.begin()),
                             std::make_move_iterator(children.end()));
        }
        item = nullptr;
        if (mProgress && count % 100 == 0) {
            if (const int error = KXProgressDoProgressUpdateStage(mProgress, count); error != kKXNoError)
                return KX_NOTED(error);
        }
        ++count;
    }
    std::vector<Listed>().swap(listedOf);
    std::vector<std::vector<KXExploreKey>>().swap(listedKeys);
    if (node->recursive()) {
        queue.erase(queue.begin(), queue.begin() + ptrdiff_t(started));
        if (found.empty())
            found = std::move(queue);
        else
            found.insert(found.end(), std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    }
    node->clearParents();
    return KX_NOTED(collapseStacks(found));
}

int KXExploreSearchEngine::searchChildren(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    std::vector<KXExploreKey> keys;
    Aside aside;
    const bool groups = mGroupingHelper ? mGroupingHelper->isRawPlusJpgEnabled() : node->groupRawPlusJpg();
    Aside* leftOut = mayMatchAside(node, groups) ? &aside : nullptr;
    if (leftOut) {
        aside.matcher = KXSharedPtrCpp<KXExploreSearchNode>::adopt(node->deepCopy());
        aside.matcher->clearParents();
    }
    if (const int error = walkChildren(node, false, keys, leftOut); error != kKXNoError)
        return error;
    return KX_NOTED(searchKeys(node, sort, std::move(keys), view, leftOut));
}

int KXExploreSearchEngine::searchChildren(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                          KXExploreResultSet* results)
{
    std::vector<KXExploreKey> keys;
    Aside aside;
    Aside* leftOut = mayMatchAside(node, grouping && grouping->isRawPlusJpgEnabled()) ? &aside : nullptr;
    if (leftOut) {
        aside.matcher = KXSharedPtrCpp<KXExploreSearchNode>::adopt(node->deepCopy());
        aside.matcher->clearParents();
    }
    if (const int error = walkChildren(node, true, keys, leftOut); error != kKXNoError)
        return error;
    return KX_NOTED(searchKeys(node, grouping, keys, results, leftOut));
}

int KXExploreSearchEngine::topKey(const QString& guid, KXExploreKey& key) const
{
    // Without the host's tools the catalog service answers itself, as the tools would ask it to.
    if (mTools)
        return mTools->keyForGuid(guid, key);
    const auto lookup = IKXExploreItemLookup::running();
    return lookup ? lookup->keyForGuid(guid, key) : kKXErrNotReady;
}

int KXExploreSearchEngine::collapseStacks(std::vector<KXExploreKey>& keys)
{
    std::vector<KXExploreKey> stackKeys;
    for (const KXExploreKey& key : keys)
        if (KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kStackPrefix))
            stackKeys.push_back(key);
    if (stackKeys.empty())
        return kKXNoError;
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaser releaser {items};
    if (const int error = mModel->readCopy(stackKeys, kExploreReadDefault, items, mSession); error != kKXNoError)
        return KX_NOTED(error);
    int status = kKXNoError;
    for (KXExploreBaseItem* item : items) {
        auto* stack = dynamic_cast<KXExploreStack*>(item);
        if (!stack || stack->visualState() != KXExploreStack::kVisualStateDefault)
            continue;
        std::vector<KXExploreKey> children;
        QString topGuid;
        {
            const KXExploreItemLocker locker(stack);
            stack->getChildren(children);
            topGuid = stack->getTop();
        }
        KXExploreKey top;
        status = topKey(topGuid, top);
        for (const KXExploreKey& child : children) {
            if (child.compare(top))
                continue;
            const auto position = std::find(keys.begin(), keys.end(), child);
            if (position != keys.end())
                keys.erase(position);
        }
    }
    return KX_NOTED(status);
}

int KXExploreSearchEngine::searchCatalog(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                         KXExploreResultView*& view)
{
    view = nullptr;
    auto results = KXMakeShared<KXExploreResultSet>();
    const auto grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    grouping->initialize(node->groupRawPlusJpg());
    if (const int error = searchCatalog(node, grouping.get(), results.get()); error != kKXNoError)
        return error;
    return finishGroupedView(results.get(), grouping.get(), sort, view);
}

int KXExploreSearchEngine::searchCatalog(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                         KXExploreResultSet* results)
{
    std::vector<KXExploreKey> folders;
    if (node->catalog()) {
        if (const int error = mModel->getAllCatalogFolders(folders, mProgress, mSession); error != kKXNoError)
            return KX_NOTED(error);
        // Narrowing to the folders strictly below one folder asks the catalog service for their ancestry, which
        // counts a folder as its own ancestor.
        const KXExploreKey below = node->catalogToSearch();
        if (below.isValid()) {
            if (const auto service = IKXExploreSearchCatalog::running())
                std::erase_if(folders, [&](const KXExploreKey& folder) {
                    return folder.compare(below) || !service->keyHasAncestor(folder, below);
                });
        }
    }
    if (node->catalogRoot()) {
        if (const int error = mModel->getRootCatalogedFolders(folders, mProgress, mSession); error != kKXNoError)
            return KX_NOTED(error);
    }
    if (folders.empty())
        return kKXNoError;
    node->setParents(folders);
    return KX_NOTED(searchChildren(node, grouping, results));
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                      std::vector<KXExploreKey> keys, KXExploreResultView*& view)
{
    return searchKeys(node, sort, std::move(keys), view, nullptr);
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                      std::vector<KXExploreKey> keys, KXExploreResultView*& view, Aside* aside)
{
    auto results = KXMakeShared<KXExploreResultSet>();
    // The view that asked shares its helper with the view that the search makes.
    KXSharedPtrCpp<KXExploreRawJpgGroupingHelper> grouping = mGroupingHelper;
    if (!grouping) {
        grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
        grouping->initialize(node->groupRawPlusJpg());
    }
    if (const int error = searchKeys(node, grouping.get(), keys, results.get(), aside); error != kKXNoError)
        return error;
    return finishGroupedView(results.get(), grouping.get(), sort, view);
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                      const std::vector<KXExploreKey>& keys, KXExploreResultSet* results)
{
    return searchKeys(node, grouping, keys, results, nullptr);
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                      const std::vector<KXExploreKey>& keys, KXExploreResultSet* results, Aside* aside)
{
    if (aside && aside->unmatchedCount != 0) {
        if (node->threads() != 1 && (!grouping || !grouping->isRawPlusJpgEnabled())) {
            bool matched = false;
            if (const int error = searchKeysAside(node, keys, results, *aside, matched); error != kKXNoError)
                return error;
            if (matched)
                return kKXNoError;
        }
        takeAsideIn(*aside);
    }
    if (mProgress)
        KXProgressSetStageCount(mProgress, int64_t(keys.size()));
    const KXExploreSearchParams* params = node->getLeftParams();
    const int flags = params && params->cloudConnectObjectSet() && !params->cloudConnectObject() ? kExploreReadNoServer
                                                                                                 : kExploreReadDefault;
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaser releaser {items};
    if (const int error = mModel->readCopy(keys, flags, items, mSession);
        error != kKXNoError && error != kCloudUnreadable)
        return KX_NOTED(error);

    int offline = 0;
    if (node->threads() != 1 && items.size() >= 1000) {
        if (const int error = KXExplorePrivateUtils::searchMultiThreaded(node, items, grouping, mTools, results);
            error != kKXNoError)
            return KX_NOTED(error);
    } else if (const int error = matchInOrder(node, grouping, items, results, offline); error != kKXNoError) {
        return error;
    }
    // A RAW photo that matched still pairs with a JPEG twin that didn't.
    if (grouping && grouping->isRawPlusJpgEnabled()) {
        for (KXExploreBaseItem* item : items) {
            if (!item)
                continue;
            KXExploreKey key;
            {
                const KXExploreItemLocker locker(item);
                key = item->id();
            }
            if (!results->contains(key))
                grouping->collectItem(item);
        }
    }
    results->setOfflineMatches(offline);
    return kKXNoError;
}

int KXExploreSearchEngine::searchKeysAside(KXExploreSearchNode* node, const std::vector<KXExploreKey>& keys,
                                           KXExploreResultSet* results, Aside& aside, bool& matched)
{
    matched = false;
    // Fewer candidates are matched in order, which needs every one of them.
    constexpr size_t kParallelMinimum = 1000;
    if (keys.size() < kParallelMinimum)
        return kKXNoError;
    if (mProgress)
        KXProgressSetStageCount(mProgress, int64_t(keys.size()));
    const KXExploreSearchParams* params = node->getLeftParams();
    const int flags = params && params->cloudConnectObjectSet() && !params->cloudConnectObject() ? kExploreReadNoServer
                                                                                                 : kExploreReadDefault;
    // The candidates as the model's read of the keys gives them: the cloud's first, then the local ones in their
    // order, each as the cache holds it or as it is read now; a photo left out is a candidate that doesn't match.
    std::vector<KXExploreKey> cloudKeys;
    std::vector<const KXExploreKey*> localKeys;
    localKeys.reserve(keys.size());
    for (const KXExploreKey& key : keys) {
        if (key.origin() == KXExploreKey::kOriginCloudConnect)
            cloudKeys.push_back(key);
        else
            localKeys.push_back(&key);
    }
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaserInParts releaser {items};
    if (!cloudKeys.empty()) {
        if (const int error = mModel->readCopy(cloudKeys, flags, items, mSession);
            error != kKXNoError && error != kCloudUnreadable)
            return KX_NOTED(error);
    }
    std::vector<KXExploreBaseItem*> cached;
    mModel->cache()->readCopies(localKeys, cached);
    // What the walk left out of the cache is found for every candidate at once, on several threads: nothing takes it
    // in while the candidates are gathered.
    std::vector<char> leftOut(localKeys.size(), 0);
    KXExploreInParts(localKeys.size(), KXExplorePartsFor(localKeys.size(), kParallelMinimum),
                     [&](size_t, size_t first, size_t last) {
                         for (size_t index = first; index < last; ++index)
                             leftOut[index] = (index >= cached.size() || !cached[index])
                                           && aside.find(*localKeys[index]) != nullptr;
                     });
    size_t candidates = items.size();
    items.reserve(items.size() + localKeys.size());
    for (size_t index = 0; index < localKeys.size(); ++index) {
        KXExploreBaseItem* item = index < cached.size() ? std::exchange(cached[index], nullptr) : nullptr;
        if (!item && leftOut[index]) {
            ++candidates;
            continue;
        }
        if (!item) {
            if (const int error = mModel->readCopy(*localKeys[index], flags, item, mSession); error != kKXNoError) {
                for (KXExploreBaseItem*& rest : cached)
                    if (rest)
                        std::exchange(rest, nullptr)->Release();
                return KX_NOTED(error);
            }
        }
        if (item) {
            items.push_back(item);
            ++candidates;
        }
    }
    if (candidates < kParallelMinimum)
        return kKXNoError;
    // Nothing looks for what the walk left out any more: it goes before the matches are entered.
    aside.leftOut.clear();
    aside.unmatched.clear();
    aside.unmatchedCount = 0;
    aside.guids.clear();
    std::sort(aside.matched.begin(), aside.matched.end());
    std::vector<char> matches(items.size(), 0);
    const size_t parts = std::min<size_t>(size_t(std::max(1, node->threads())), std::max<size_t>(1, items.size() / 64));
    IKXExploreToolsForFilter* tools = mTools;
    KXExploreInParts(items.size(), parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            matches[index] = aside.matchedAtRead(items[index])
                          || KXExploreFilter::matchAdvanced(node, items[index], true, true, tools);
    });
    // The matches' entries are made on several threads, each part's where its matches lie in the order, counted
    // first.
    const size_t entryParts = KXExplorePartsFor(items.size(), kParallelMinimum);
    std::vector<size_t> entriesBefore(entryParts + 1, 0);
    KXExploreInParts(items.size(), entryParts, [&](size_t part, size_t first, size_t last) {
        entriesBefore[part + 1]
            = size_t(std::count_if(matches.begin() + ptrdiff_t(first), matches.begin() + ptrdiff_t(last),
                                   [](char match) { return match != 0; }));
    });
    for (size_t part = 0; part < entryParts; ++part)
        entriesBefore[part + 1] += entriesBefore[part];
    std::vector<std::pair<KXExploreKey, KXExploreBaseItem*>> entries(entriesBefore.back());
    KXExploreInParts(items.size(), entryParts, [&](size_t part, size_t first, size_t last) {
        // The match a few places on, whose key is read next, is asked for while this one is entered.
        constexpr size_t kPrefetchDistance = 8;
        size_t at = entriesBefore[part];
        for (size_t index = first; index < last; ++index) {
            if (index + kPrefetchDistance < last && matches[index + kPrefetchDistance])
                __builtin_prefetch(items[index + kPrefetchDistance]);
            if (matches[index])
                entries[at++] = {items[index]->id(), items[index]};
        }
    });
    results->set(std::move(entries));
    results->setOfflineMatches(0);
    matched = true;
    return kKXNoError;
}

int KXExploreSearchEngine::matchInOrder(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                        const std::vector<KXExploreBaseItem*>& items, KXExploreResultSet* results,
                                        int& offline)
{

    // With RAW and JPEG grouped, a search for JPEG files passes over the JPEG halves of pairs.
    const bool dropJpegTwins
        = grouping && grouping->isRawPlusJpgEnabled() && KXExplorePrivateUtils::searchesForJpgFileType(node);
    const bool useObjectCache = node->searchType() == KXExploreSearchNode::kSearchTypeObjectCache;
    for (size_t i = 0; i < items.size(); ++i) {
        KXExploreBaseItem* item = items[i];
        if (!item)
            continue;
        if (item->type() == kExploreItemTypeSmartAlbum2 && node->recursive()) {
            if (const int error = KX_NOTED(searchSmartAlbum(item, grouping, results)); error != kKXNoError)
                return error;
            continue;
        }
        KXExploreKey key;
        bool isJpeg = false;
        {
            const KXExploreItemLocker locker(item);
            key = item->id();
            isJpeg = item->path().isJPG();
        }
        if (dropJpegTwins && item->type() == kExploreItemTypePhoto && isJpeg
            && KXExplorePrivateUtils::hasRawTwin(item, items))
            continue;
        if (KXExploreFilter::matchAdvanced(node, item, true, useObjectCache, mTools)) {
            if (grouping)
                grouping->collectItem(item);
            results->set(key, item);
        }
        if (!node->ignoreOfflineStatus()) {
            KXQtPath path;
            {
                const KXExploreItemLocker locker(item);
                path = item->path();
            }
            if (!path.isEmpty() && mTools && !mTools->isVolumeOnline(path.fullVolumeCached()))
                ++offline;
        }
        if (mProgress && i % 100 == 0) {
            if (const int error = KXProgressDoProgressUpdateStage(mProgress, int64_t(i)); error != kKXNoError)
                return KX_NOTED(error);
        }
    }
    return kKXNoError;
}

int KXExploreSearchEngine::searchSmartAlbum(KXExploreBaseItem* item, KXExploreRawJpgGroupingHelper* grouping,
                                            KXExploreResultSet* results)
{
    auto* album = dynamic_cast<KXExploreSmartAlbum2*>(item);
    if (!album || !album->searchNode())
        return KX_NOTED(kKXErrNoObject);
    KXExploreSearchEngine nested;
    nested.setProgress(mProgress);
    nested.setSession(mSession);
    nested.setModel(mModel);
    nested.setToolsForFilter(mTools);
    // The walk sets the tree's parents; the album's own tree is shared with everyone who shows the album.
    KXSharedPtrCpp<KXExploreSearchNode> node;
    {
        const KXExploreItemLocker locker(album);
        node = KXSharedPtrCpp<KXExploreSearchNode>::adopt(album->searchNode()->deepCopy());
    }
    return KX_NOTED(nested.searchCatalog(node.get(), grouping, results));
}
