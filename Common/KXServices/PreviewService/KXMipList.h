#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXImage.h"

#include <QList>
#include <QMap>

#include <cstdint>

/// The reduced levels of one preview image, by a level number that the host chooses. Holds one reference to each
/// image. It takes no lock: the entry that holds it guards it with its own.
class KXMipList : public CBaseCore {
public:
    KXMipList() = default;
    KXMipList(const KXMipList&) = delete;
    ~KXMipList() override;

    void add(int level, __KXImage* image);
    /// Fills the levels that this list lacks or holds as null.
    void addMips(const KXMipList& other);
    /// The other list's levels replace or join this one's; levels of this one alone stay.
    KXMipList& operator=(const KXMipList& other);
    void clear();
    bool empty() const { return mMips.isEmpty(); }
    QList<int> levels() const { return mMips.keys(); }
    uint64_t memoryKB() const;
    /// Borrowed; null for a level that isn't held.
    __KXImage* mipAtLevel(int level) const;
    /// The status of the last level's turn.
    int rotate90(bool clockwise);

private:
    QMap<int, KXImagePtr> mMips;
};
