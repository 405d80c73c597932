#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/CBaseCore.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class KXExploreBaseItem;
class KXQtPath;
class KXExplorePhoto;
class KXExploreResultView;

/// One RAW+JPEG group: the two sides found for one base name and whether they were judged one shot.
struct KXExploreRawJpgItem {
    int64_t rawCaptureDate = 0; ///< Milliseconds since the epoch; 0 = none.
    int64_t jpgCaptureDate = 0;
    int64_t rawFileDate = 0;
    int64_t jpgFileDate = 0;
    KXExploreKey rawKey; ///< Empty = no RAW photo.
    KXExploreKey jpgKey; ///< Empty = no JPEG photo.
    bool grouped = false;
};

/// Shows a camera's RAW+JPEG pair once: the RAW photo stays in a result view and its JPEG twin is taken out, while
/// the view can still name either half of a pair. Photos are collected while results are gathered and paired once
/// the view exists; afterwards the helper follows the view's additions, removals and key changes.
///
/// Two photos belong to one group when they share their name without its extension (compared with case), whatever
/// their folders, and pair when their capture dates, or else their file dates, lie less than a minute apart. Where
/// several photos of one side share a name, the group holds the last one registered.
///
/// The helper has no lock of its own: one thread drives it while a search runs, and a view calls it under its own
/// lock once it holds it.
class KXExploreRawJpgGroupingHelper : public CBaseCore {
public:
    KXExploreRawJpgGroupingHelper();
    ~KXExploreRawJpgGroupingHelper() override;

    /// Call once, right after construction.
    void initialize(bool enabled);
    bool isRawPlusJpgEnabled() const;

    /// Records one photo as a candidate while results are gathered.
    void collectItem(KXExploreBaseItem* item);
    /// Pairs every group once the view was built, taking paired JPEG photos out of it.
    void groupItems(KXExploreResultView* view);
    /// Records a photo just added to a view that holds this helper, and pairs its group. Called under the view's lock.
    int addItem(KXExploreResultView* view, KXExploreBaseItem* item, KXExploreKey& removedJpegKey);

    bool photoHasGroupedJpg(const KXExploreKey& rawKey) const;
    bool photoIsGroupedJpg(const KXExploreKey& jpgKey) const;
    KXExploreKey groupedJpgKeyForRawKey(const KXExploreKey& rawKey) const;
    KXExploreKey groupedRawKeyForJpgKey(const KXExploreKey& jpgKey) const;

    int rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey);
    /// Forgets a photo that left the view; a JPEG taken out earlier is not put back.
    int remove(const KXExploreKey& key);

protected:
    void groupPair(KXExploreRawJpgItem* item, KXExploreResultView* view, KXExploreKey& removedJpegKey);
    static void getItemDates(KXExplorePhoto* photo, int64_t& fileDate, int64_t& captureDate);

private:
    struct Private;

    int findGroup(KXExploreBaseItem* item, KXQtPath& path);
    const KXExploreRawJpgItem* recordFor(const std::map<KXExploreKey, int32_t>& found, const KXExploreKey& key) const;

    std::unique_ptr<Private> mPrivate; ///< Null until `initialize`.
    int32_t mNextGroupIndex = 0;
};
