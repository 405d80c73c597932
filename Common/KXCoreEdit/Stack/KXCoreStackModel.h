/*
 * Declares a tree root that pairs the inherited child handling with a plain record of photo facts:
 * orientation, dimensions, mask settings and a segment map. Most setters here only store their
 * value and send no notification, so a caller that changes a fact must itself start any
 * invalidation it needs. The root also holds the controller pointer that nodes below reach by
 * climbing their parents. Archiving extends the node dictionary with the keys declared here.
 */
#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Core/KXOrientation.h"

class KXCoreStackCreateImageParams;

// These keys share one dictionary with the common node keys such as class_id and weight, so a new
// one must not reuse a name from there. Changing a string makes values archived under the old one
// unreachable.
inline constexpr CFStringRef kKXCoreStackKeyModelVersion = CFSTR("model_version");
inline constexpr CFStringRef kKXCoreStackKeyModelID = CFSTR("model_id");
inline constexpr CFStringRef kKXCoreStackKeyPhotoSettingRawData = CFSTR("photo_setting_raw_data");
inline constexpr CFStringRef kKXCoreStackKeyPhotoSettingDimensionWidth = CFSTR("photo_setting_dimension_width");
inline constexpr CFStringRef kKXCoreStackKeyPhotoSettingDimensionHeight = CFSTR("photo_setting_dimension_height");
inline constexpr CFStringRef kKXCoreStackKeyPhotoSettingOrientation = CFSTR("photo_setting_orientation");
inline constexpr CFStringRef kKXCoreStackKeyCompressedSegmentMap = CFSTR("compressed_segment_map");
inline constexpr CFStringRef kKXCoreStackKeySubjectMaskVersion = CFSTR("subject_mask_version");
inline constexpr CFStringRef kKXCoreStackKeySkyMaskMethod = CFSTR("sky_mask_method");

/// The root of one layer's edit stack: weighted groups, rendered from the last to the first, and the facts of the
/// photo the stack was made for. Changes inside the stack leave the tree here for the stack controller. No lock: the
/// controller serialises work on its model.
class KXCoreStackModel : public KXCoreStackNode {
public:
    /// Archives of a model version not above this carry no sky-mask method.
    static constexpr int kSkyMethodBaseVersion = 1;
    // New models start with this version through mVersion. It must stay above
    // kSkyMethodBaseVersion: 2 is above 1, so an archive of this version can carry a sky-mask
    // method.
    static constexpr int kModelVersion = 2;

    KXCoreStackModel();
    ~KXCoreStackModel() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    // The base version does nothing, so a change deeper in the tree gets here only if the nodes in
    // between pass it on.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    // Ends the climb of KXCoreStackNode::stackCtrlr, which asks parent after parent. It gives null
    // until setStackCtrlr is called.
    IKXCoreStackCtrlr* stackCtrlr() const override { return mStackCtrlr; }
    int makeUnique(const QString& fromID, const QString& toID) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    /// `output` is owned by the caller.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& output);
    KXCoreStackGroup* groupWithClassID(const QString& classID) const;
    KXCoreStackBundle* lastBundle() const;
    KXCoreStackBundle* lastEnabledBundle() const;
    void invalidateAll();
    int invalidateRenderID(const QString& renderID, KXCoreStackBundle* bundle);

    const QString& modelID() const { return mModelID; }
    // Returns a reference to the stored member, not to the argument, so the result follows later
    // changes of the ID.
    const QString& setModelID(const QString& modelID) { return mModelID = modelID; }
    int version() const { return mVersion; }
    void setVersion(int version) { mVersion = version; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    _KXSize dimensions() const { return mDimensions; }
    void setDimensions(int width, int height) { mDimensions = {width, height}; }
    void setDimensions(_KXSize size) { mDimensions = size; }
    void setDimensions(_KXSizeF size);
    const QString& exploreGuid() const { return mExploreGuid; }
    void setExploreGuid(const QString& guid) { mExploreGuid = guid; }
    bool photosettingRawData() const { return mPhotoSettingRawData; }
    void setPhotoSettingRawData(bool raw) { mPhotoSettingRawData = raw; }
    // setPhotoSettingRawData leaves this flag as it is.
    bool hasPhotoSettingRawDatakey() const { return mHasPhotoSettingRawDataKey; }
    CFDataRef compressedSegmentMap() const { return mCompressedSegmentMap; }
    void setCompresedSegmentMap(CFDataRef data);
    int subjectMaskVersion() const { return mSubjectMaskVersion; }
    void setSubjectMaskVersion(int version) { mSubjectMaskVersion = version; }
    SkyMaskMethod skyMaskMethod() const { return mSkyMaskMethod; }
    void setSkyMaskMethod(SkyMaskMethod method) { mSkyMaskMethod = method; }
    /// Not retained.
    void setStackCtrlr(IKXCoreStackCtrlr* ctrlr) { mStackCtrlr = ctrlr; }

private:
    // A raw pointer: the controller must outlive its use here or be cleared first, since nodes
    // call through it, for instance to get a CPU count.
    IKXCoreStackCtrlr* mStackCtrlr = nullptr;
    QString mModelID;
    bool mPhotoSettingRawData = false;
    bool mHasPhotoSettingRawDataKey = false;
    KXMetaDataOrientation mOrientation = {};
    _KXSize mDimensions {0, 0};
    int mVersion = kModelVersion;
    CFDataPtr mCompressedSegmentMap;
    QString mExploreGuid;
    int mSubjectMaskVersion = -1;
    SkyMaskMethod mSkyMaskMethod = SkyMaskMethod(1);
};
