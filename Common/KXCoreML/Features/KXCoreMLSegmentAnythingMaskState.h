#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFBase.h"

#include <QMatrix4x4>

#include <map>
#include <vector>

class IKXCoreStackCreateArchiveDelegate;
class IKXCoreStackLoadArchiveDelete;

/// One of the user's segment-anything prompts: a point or a rectangle on the photo at 100 %, marking what belongs to
/// the selection or, negative, what is taken out of it. A plain value.
struct KXCoreMLSegmentAnythingPrompt {
    enum Type : int32_t { kPoint = 0, kRect = 1 };

    int32_t type = kPoint;
    bool negative = false;
    _KXPointF point {};
    _KXRectF rect {};

    /// Equal within a pixel.
    bool operator==(const KXCoreMLSegmentAnythingPrompt& other) const;
    bool operator!=(const KXCoreMLSegmentAnythingPrompt& other) const { return !(*this == other); }
    KXCoreMLSegmentAnythingPrompt scaled(float scale) const;
    KXCoreMLSegmentAnythingPrompt transformed(const QMatrix4x4& matrix) const;
    /// The geometry keeps its place relative to the container when it changes from `from` to `to`.
    KXCoreMLSegmentAnythingPrompt containerRectChanged(_KXRectF& from, _KXRectF& to) const;
    int createInfo(CFMutableDictionaryPtr& info) const;
    int loadInfo(CFDictionaryRef info);
};

/// The prompts of one selection, in the order they are evaluated. A value.
class KXCoreMLSegmentAnythingPrompts {
public:
    void addPoint(const _KXPointF& point, bool negative);
    void addRect(const _KXRectF& rect, bool negative);
    void addPrompt(const KXCoreMLSegmentAnythingPrompt& prompt) { mPrompts.push_back(prompt); }
    void addPrompts(const KXCoreMLSegmentAnythingPrompts& prompts);
    void clear() { mPrompts.clear(); }
    bool empty() const { return mPrompts.empty(); }
    uint64_t size() const { return mPrompts.size(); }
    const KXCoreMLSegmentAnythingPrompt& front() const { return mPrompts.front(); }
    const KXCoreMLSegmentAnythingPrompt& back() const { return mPrompts.back(); }
    const KXCoreMLSegmentAnythingPrompt& operator[](size_t index) const { return mPrompts[index]; }
    auto begin() const { return mPrompts.begin(); }
    auto end() const { return mPrompts.end(); }
    bool operator==(const KXCoreMLSegmentAnythingPrompts& other) const;
    bool operator!=(const KXCoreMLSegmentAnythingPrompts& other) const { return !(*this == other); }
    KXCoreMLSegmentAnythingPrompts scaled(float scale) const;
    KXCoreMLSegmentAnythingPrompts transformed(const QMatrix4x4& matrix) const;
    KXCoreMLSegmentAnythingPrompts containerRectChanged(_KXRectF& from, _KXRectF& to) const;
    /// A new dictionary with "prompts".
    int createInfo(CFMutableDictionaryPtr& info) const;
    /// Replaces the prompts with those of "prompts"; on failure the list is left as it was.
    int loadInfo(CFDictionaryRef info);

private:
    std::vector<KXCoreMLSegmentAnythingPrompt> mPrompts;
};

/// The persistent state of one segment-anything mask: its prompts, model version, paint-out flag and matting version,
/// with the decoder's masks of the last three prompt prefixes kept so that a new prompt only evaluates itself. The
/// pixels are never archived. One thread at a time.
class KXCoreMLSegmentAnythingMaskState : public CBaseCore {
public:
    /// The most prefixes whose masks are kept.
    static constexpr size_t kKeptMasks = 3;
    /// The version of an archive that names none.
    static constexpr int kArchiveDefaultVersion = 513;

    KXCoreMLSegmentAnythingMaskState() = default;
    KXCoreMLSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState& other);
    KXCoreMLSegmentAnythingMaskState& operator=(const KXCoreMLSegmentAnythingMaskState& other);
    /// A move swaps every field with the source, which is left with the target's former fields.
    KXCoreMLSegmentAnythingMaskState(KXCoreMLSegmentAnythingMaskState&& other) noexcept;
    KXCoreMLSegmentAnythingMaskState& operator=(KXCoreMLSegmentAnythingMaskState&& other) noexcept;
    bool operator==(const KXCoreMLSegmentAnythingMaskState& other) const;
    bool operator!=(const KXCoreMLSegmentAnythingMaskState& other) const { return !(*this == other); }

    int versionID() const { return mVersionID; }
    void setVersionID(int version);
    const KXCoreMLSegmentAnythingPrompts& prompts() const { return mPrompts; }
    void setPrompts(const KXCoreMLSegmentAnythingPrompts& prompts);
    bool paintOut() const { return mPaintOut; }
    void setPaintOut(bool paintOut);
    int mattingVersion() const { return mMattingVersion; }
    void setMattingVersion(int version) { mMattingVersion = version; }
    uint64_t size() const { return mPrompts.size(); }

    /// The decoder's mask for the first `index` + 1 prompts; null erases it.
    void setMaskPixels(int64_t index, __KXImage* image);
    void clearMaskPixels() { mMaskPixels.clear(); }
    void clear();
    void copyMaskPixelsFrom(const KXCoreMLSegmentAnythingMaskState& other);
    /// Whether the mask of all the prompts is there; true for none.
    bool hasLatestPixels() const;
    /// The mask of the longest prefix held, and its index (-1 for none).
    KXImagePtr latestMaskPixelsCopy(int64_t& index) const;
    KXImagePtr latestMaskPixelsCopy() const;

    /// Copies with the prompts carried along, and no pixels.
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> transformed(const QMatrix4x4& matrix) const;
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> containerRectChanged(_KXRectF& from, _KXRectF& to) const;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) const;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);

private:
    void prune();
    void swapFields(KXCoreMLSegmentAnythingMaskState& other) noexcept;

    int mVersionID = 0;
    KXCoreMLSegmentAnythingPrompts mPrompts;
    bool mPaintOut = false;
    int mMattingVersion = -1;
    std::map<int64_t, KXImagePtr> mMaskPixels;
};
