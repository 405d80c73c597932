#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"

#include <QByteArray>

class IKXCoreStackCtrlr;
class KXCoreFilterEyeEnhancer;
class KXCoreFilterFaceEnhancer;
class KXCoreFilterMouthEnhancer;
class KXCoreFilterRasterImageData;
class KXCoreFilterSkinEnhancer;
class KXCoreStackMapPoint;

inline constexpr CFStringRef kKXPortraitAutoDefault = CFSTR("PortraitAutoDefault");
inline constexpr CFStringRef kKXPortraitAutoDetected = CFSTR("PortraitAutoDetected");
inline constexpr CFStringRef kKXPortraitAge = CFSTR("PortraitAge");
inline constexpr CFStringRef kKXPortraitGender = CFSTR("PortraitGender");
inline constexpr CFStringRef kKXPortraitFaceID = CFSTR("PortraitFaceID");
inline constexpr CFStringRef kKXPortraitIsPreset = CFSTR("PortraitIsPreset");

/// The adjustment bundle of one face: the skin, eye, mouth and face-shape filters of that face (items 0 to 3; archives
/// of older versions lack item 3), a mask limited to the face, the face's age and gender estimates, a small thumbnail,
/// and a link to a default style that gives its starting settings. Besides its image it supplies the face-shape warp
/// as its transformed image, and maps points, angles and scales from the photo into the space of that warp for its
/// filters.
///
/// The default style map is shared by every portrait bundle and guarded by its own mutex; everything else belongs to
/// the stack's thread, as for every bundle.
class KXCoreStackBundlePortrait final : public KXCoreStackBundle,
                                        public IKXCoreStackBundleTranform,
                                        public IKXCoreStackPortraitBundle,
                                        public IKXCorePortraitMapping {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundlePortrait();
    ~KXCoreStackBundlePortrait() override;

    /// Borrowed; null without a thumbnail.
    __KXImage* thumbImage() const;
    void setThumbImage(__KXImage* image);
    bool autoDefault() const { return mAutoDefault; }
    void setAutoDefault(bool value) { mAutoDefault = value; }
    bool autoDetected() const { return mAutoDetected; }
    void setAutoDetected(bool value) { mAutoDetected = value; }
    bool isPreset() const override { return mIsPreset; }
    void setIsPreset(bool value) override { mIsPreset = value; }
    /// In years.
    float age() const { return mAge; }
    void setAge(float age) { mAge = age; }
    /// Rounded, 1 is male and 2 is female.
    float gender() const { return mGender; }
    void setGender(float gender) { mGender = gender; }
    const QString& faceID() const { return mFaceID; }

    /// 0 "Off", 1 "Subtle", 2 "Strong"; shared by every portrait bundle.
    static int getDefaultStyle();
    static void setDefaultStyle(int style);

    /// The filters of items 0 to 3, borrowed; null where the item is missing or of another class.
    KXCoreFilterSkinEnhancer* skinEnhancer() const;
    KXCoreFilterEyeEnhancer* eyeFilter() const;
    KXCoreFilterMouthEnhancer* mouthFilter() const;
    KXCoreFilterFaceEnhancer* faceFilter() const;

    /// From the photo into the space of the face warp, for the portrait filters. Valid during a render.
    _KXPointF mapPointForward(_KXPointF point) override;
    /// In radians.
    float mapAngleForward(float angle) override;
    float scalingFactorForward() override;
    _KXRectF origImageRectAt100() const override;

    void resetFeatures() {}

    // The face set-up and the default styles.

    /// The layer's unfiltered image at `scale`, in which faces are looked for; `out` is the caller's.
    static int createScaledImage(IKXCoreStackCtrlr* ctrlr, float scale, KXCoreImage*& out);
    /// Its pixels, rendered now; `out` is the caller's.
    static int createScaledPixels(IKXCoreStackCtrlr* ctrlr, float scale, __KXImage*& out);
    /// Sets up the face in the full-size rectangle `face`: its place in the four filters, an elliptical face mask and
    /// a thumbnail. Only a failure to make the mask's image is reported.
    int addFaceMask(_KXRectF face);
    /// A 26-pixel-high, 8-bit opaque thumbnail of `rect` of the pixels.
    int addThumbImage(__KXImage* pixels, _KXRect rect);
    /// Indexes the factory styles of the portrait category by name.
    static void loadDefaultStyleMap();
    /// "Default", or "Default*" with the gender letter, the age bracket and the strength word.
    QString defaultStyleName() const;
    QByteArray defaultStyleUUID() const;
    /// Loads the default style's settings into the bundle.
    int loadAutoDefault();
    /// Removes the skin colour from a style's skin filter: a face keeps its own.
    static void fixUpStyle(CFDictionaryRef& style);

    // The bundle's operations.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF&, _KXRectF&) override { return kKXNoError; }
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool autoAdjust() override { return true; }
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int resetName(KXCoreStackResetNameParams& params) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    KXCoreStackDefaultMaskType initialMaskType() override { return kKXCoreStackDefaultMaskBlack; }
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;
    void copyAuxProperties(KXCoreStackBundle* source) override;
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

protected:
    /// The bounds of the face's raster mask and that mask's scale; 1016 without one.
    int faceInfo(_KXRectF& rect, float& scale) const;

private:
    /// The style map's entry for a name; a missing name is added with an empty identifier.
    static QByteArray styleUUIDForName(const QString& name);
    int thumbnailHolder(KXCoreFilterRasterImageData*& holder);

    KXSharedPtrCpp<KXCoreFilterRasterImageData> mThumbnail;
    KXSharedPtrCpp<KXCoreStackMapPoint> mMapPoint;
    bool mAutoDefault = true;
    bool mAutoDetected = false;
    bool mIsPreset = false;
    float mAge = 0;
    float mGender = 0;
    QString mFaceID;
};
