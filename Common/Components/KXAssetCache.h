#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <mutex>
#include <vector>

/// Decoded asset images (textures, overlays, borders, grains) of the whole process, keyed by the file they were
/// decoded from, so that a file is decoded once rather than once per filter. Holds its own references to the images
/// and their profiles, and drops the least recently used ones when their bytes pass the limit. Any thread may call it.
class KXAssetCache final : public CBaseCore {
public:
    static constexpr uint64_t kDefaultLimit = 800'000'000;

    /// Never null, and never released; callers neither retain nor release it.
    static KXAssetCache* sharedInstance();

    KXAssetCache() = default;
    ~KXAssetCache() override;

    /// On a hit, gives the caller a reference to the image and, when the entry has one, to its profile; `profile`
    /// is left alone otherwise, as both are on a miss. `kind` doesn't narrow the search: the path is the key.
    bool getAssetCopy(int kind, const KXQtPath& path, __KXImage*& image, __KXColorProfile*& profile);
    /// Stores the image (never null) and the profile (may be null) for the path, replacing what it held; a
    /// replaced entry keeps its kind. Then drops the least recently used entries while the bytes pass the limit,
    /// the new entry last.
    void setAsset(int kind, const KXQtPath& path, __KXImage* image, __KXColorProfile* profile);
    bool removeAsset(const KXQtPath& path);
    void clear();
    /// Takes effect at the next `setAsset`.
    void setCacheLimit(uint64_t limit);

private:
    struct Entry {
        int kind = 0;
        /// The value of `mUseClock` when the entry was last stored or hit. A counter rather than a running timer,
        /// so that sorting compares values that stay still and the newest entry is never tied with an older one.
        uint64_t lastUse = 0;
        KXQtPath path;
        KXImagePtr image;
        KXColorProfilePtr profile;
    };

    static int64_t byteSize(const __KXImage* image);
    /// Called with `mMutex` held.
    void freeSpace();

    uint64_t mLimit = kDefaultLimit;
    int64_t mTotal = 0; ///< Guarded by `mMutex`.
    std::mutex mMutex;
    std::vector<Entry> mEntries; ///< Guarded by `mMutex`.
    uint64_t mUseClock = 0;      ///< Guarded by `mMutex`.
};
