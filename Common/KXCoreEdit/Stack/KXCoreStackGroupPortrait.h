#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

#include <functional>
#include <optional>

class KXCoreImage;
class KXCoreStackCtrlr;
class KXExploreKey;
enum KXProgressCmdType : int;
struct __KXProgress;
struct KXEffectsFace;
struct __KXImage;

/// The apex of the quadratic Bézier curve from the first to the last of `count` points that fits the points between
/// them best: the least-squares height at its middle, in the points' own frame.
_KXPointF KXCoreStackCurveApex(const _KXPointF* points, int count);

/// What the portrait group needs of its face bundles beyond `KXCoreStackBundle`; the portrait bundle implements it.
class IKXCoreStackPortraitBundle {
public:
    virtual ~IKXCoreStackPortraitBundle() = default;

    virtual bool isPreset() const = 0;
    virtual void setIsPreset(bool preset) = 0;
};

inline constexpr CFStringRef kKXCoreStackKeyPortraitGroupTargetIndex = CFSTR("PortraitGroupTargetIndex");
inline constexpr CFStringRef kKXCoreStackKeyPortraitGroupFaces = CFSTR("PortraitGroupFaces");

/// The group of portrait retouching: each face of the photo is one portrait bundle. Its children are the active
/// faces; the faces found but not applied are kept apart, as inactive faces. No lock: its stack's thread uses it.
class KXCoreStackGroupPortrait : public KXCoreStackGroup {
public:
    using Progress = std::function<bool(KXProgressCmdType)>;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int finalize(IKXCoreStackCtrlr* ctrlr, bool flag) override;

    /// The inactive faces.
    int faceCount() const { return mFaces ? int(mFaces->size()) : 0; }
    int numFaces() const { return childCount() + faceCount(); }
    bool facesSearched() const { return mFaces.has_value() || childCount() > 0; }
    /// Borrowed, or null.
    KXCoreStackBundle* faceAtIndex(int index) const;
    /// -1 appends; a null face adds nothing.
    void insertFaceAtIndex(int index, KXCoreStackBundle* face);
    void removeFace(KXCoreStackBundle* face);
    void removeFaceAtIndex(int index);
    void removeAllFaces() { mFaces.reset(); }
    /// The caller keeps `faces`; the group takes no reference of its own on it.
    int insertFaceBundles(KXCoreStackCtrlr* ctrlr, CFArray* faces, KXCoreStackChangeMsg* msg);
    int insertInactiveFaces(KXCoreStackChangeMsg* msg);

    KXCoreStackBundle* targetBundle() const;
    int targetIndex() const { return mTargetIndex; }
    bool isPreset() const;
    void setIsPreset(bool preset);
    /// Finds the photo's faces anew and gives each the settings of the target face. The faces the group has stay
    /// until the new ones are found.
    int applyPortraitPreset();

    /// Searches the photo of `ctrlr` once and keeps a face bundle for each face as an inactive face.
    int findFaces(KXCoreStackCtrlr* ctrlr, const Progress* progress);
    int findFaces(KXCoreStackCtrlr* ctrlr, const Progress& progress) { return findFaces(ctrlr, &progress); }

    /// The image of `ctrlr`'s photo on which faces are searched, its longer side at 1800 pixels; the caller's.
    static int createOptimalImage(KXCoreStackCtrlr* ctrlr, KXCoreImage*& image);
    /// Searches `image` (the photo at 1800 pixels along the longer side of `rect`, the photo at 100 %) on the calling
    /// thread and returns a new array of face bundles in `faces`, with a reference for the caller; null on failure.
    /// The catalog's faces of `key` are taken when it has them.
    static int createFaceBundles(const KXExploreKey& key, KXCoreImage* image, const _KXRectF& rect, bool largeImage,
                                 CFArray*& faces, __KXProgress* progress);

protected:
    /// Fills `mask` with the skin of `face` (in the image's pixel space) on `image`, a 16-bit RGB image: the face is
    /// marked as a three-level map (skin, not skin, unknown) in an upright frame and handed to the mask builder.
    /// `out` is not written.
    static int selectSkin(__KXImage* image, __KXImage* mask, __KXImage*& out, const KXEffectsFace* face);

public:
    /// `selectSkin`, for the face-bundle maker.
    static int selectSkinOf(__KXImage* image, __KXImage* mask, __KXImage*& out, const KXEffectsFace* face);

protected:
    /// The face bundles of the photo of `ctrlr`, in a new array with a reference for the caller (null on failure);
    /// the group is not changed.
    virtual int searchFaces(KXCoreStackCtrlr* ctrlr, const Progress* progress, CFArray*& faces);

private:
    std::optional<std::vector<KXSharedPtrCpp<KXCoreStackBundle>>> mFaces;
    int mTargetIndex = -1;
};
