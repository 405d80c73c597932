#pragma once

#include <atomic>

/// Holds a block of fields that few items have, made on first write. Until then the block reads as one of default
/// values, shared by all, so an item that never writes one pays a pointer for them. Copies are deep.
///
/// Making the block is safe against a concurrent reader of the holder; the fields themselves keep the locking of the
/// item that holds them.
template <typename Block>
class KXExploreOnDemand {
public:
    KXExploreOnDemand() = default;
    KXExploreOnDemand(const KXExploreOnDemand& other)
        : mBlock(other.exists() ? new Block(other.get()) : nullptr)
    {
    }
    KXExploreOnDemand& operator=(const KXExploreOnDemand& other)
    {
        if (this != &other) {
            Block* copy = other.exists() ? new Block(other.get()) : nullptr;
            delete mBlock.exchange(copy, std::memory_order_acq_rel);
        }
        return *this;
    }
    ~KXExploreOnDemand() { delete mBlock.load(std::memory_order_acquire); }

    bool exists() const { return mBlock.load(std::memory_order_acquire) != nullptr; }

    /// The block, or the shared one of default values.
    const Block& get() const
    {
        const Block* block = mBlock.load(std::memory_order_acquire);
        return block ? *block : kDefaults;
    }

    /// The block, made if there is none.
    Block& make()
    {
        Block* block = mBlock.load(std::memory_order_acquire);
        if (block)
            return *block;
        Block* made = new Block();
        if (mBlock.compare_exchange_strong(block, made, std::memory_order_acq_rel))
            return *made;
        delete made;
        return *block;
    }

    /// Drops the block, as if nothing had been written.
    void reset() { delete mBlock.exchange(nullptr, std::memory_order_acq_rel); }

private:
    static inline const Block kDefaults {};
    std::atomic<Block*> mBlock = nullptr;
};
