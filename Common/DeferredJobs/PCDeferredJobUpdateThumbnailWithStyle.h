#pragma once

#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnail.h"

#include "Platform/Foundation/CFBase.h"

class KXCoreStackDocCtrlr;

/// The picture of a document with a style applied to one of its bundles, at the small thumbnail size, for the host's
/// style browser. It works on a copy of the document, so the user's document, target and bundles never change. The
/// bundle (the token) is the one whose listener receives the picture; one thumbnail is pending per bundle and style.
class PCDeferredJobUpdateThumbnailWithStyle final : public PCDeferredJobUpdateThumbnail {
public:
    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    /// The style's settings of the bundle, as an XML property list.
    void setStyleData(CFDataRef data) { mStyleData = KXSharedPtrC<CFDataRef>::retain(data); }
    const QString& styleName() const { return mStyleName; }
    void setStyleName(const QString& name) { mStyleName = name; }
    const QString& styleUUID() const { return mStyleUUID; }
    void setStyleUUID(const QString& uuid) { mStyleUUID = uuid; }
    const QString& displayProfileName() const { return mDisplayProfileName; }
    void setDisplayProfileName(const QString& name) { mDisplayProfileName = name; }
    /// The class of the bundle that takes the style, and of its group, in the layer's stack.
    void setBundleClassID(const QString& classID) { mBundleClassID = classID; }
    void setBundleGroupClassID(const QString& classID) { mBundleGroupClassID = classID; }
    /// The layer whose stack takes the style; -1, the default, is none.
    void setLayerIndex(int index) { mLayerIndex = index; }

    QString jobID() const override;
    int scheduleAsyncWork() override;

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrC<CFDataRef> mStyleData;
    QString mStyleName;
    QString mStyleUUID;
    QString mDisplayProfileName;
    QString mBundleClassID;
    QString mBundleGroupClassID;
    int mLayerIndex = -1;
};
