#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"

class IKXRawlixData;
class KXCoreStackMips;

/// A stack controller over an ordinary photo taken into the RAW road: its base image, its maps as mips and its RAW
/// data, as the development bundle asks for them.
class DevelopCtrlr : public TestStackCtrlr {
public:
    /// Makes a test picture of `bounds` and everything that develops it.
    explicit DevelopCtrlr(_KXRect bounds = {0, 0, 96, 64});
    ~DevelopCtrlr() override;

    KXCoreStackMips* mapRefMips() override { return mMap.get(); }
    KXCoreStackMips* edgeMapMips() override { return mEdgeMap.get(); }
    KXCoreStackMips* HRMapMips() override { return mHRMap.get(); }
    __KXDocRawData* rawData() override { return mRawData.get(); }
    _KXRectF filteredImageRectAt100() override { return rect; }
    /// Every named image of the stack is the photo here: there is no healing.
    int createNamedImage(const QString&, KXCoreStackCreateImageParams&, KXCoreImage*& image) override
    {
        image = KXRetain(mBase.get()).detach();
        return image ? kKXNoError : kKXErrNoObject;
    }

    /// The demosaiced photo, which the development bundle takes as its input.
    const KXSharedPtrCpp<KXCoreImage>& base() const { return mBase; }
    /// A development bundle connected to the photo.
    KXSharedPtrCpp<KXCoreStackBundleColorTone> makeColorTone() const;

private:
    KXSharedPtrCpp<IKXRawlixData> mData;
    KXDocRawDataPtr mRawData;
    KXSharedPtrCpp<KXCoreImage> mBase;
    KXSharedPtrCpp<KXCoreStackMips> mMap;
    KXSharedPtrCpp<KXCoreStackMips> mEdgeMap;
    KXSharedPtrCpp<KXCoreStackMips> mHRMap;
};
