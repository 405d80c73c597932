#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"
#include "Platform/Core/KXGeometry.h"

#include <vector>

class IKXCoreStackCtrlr;
struct __KXImage;

/// Configures a stack controller for a host, primes its base images for each of the host's views, and makes a
/// thumbnail of a given image. The controller and the thumbnail's source are borrowed; the made thumbnail is held.
class PCStackConfigOpConfigure final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpConfigure();
    ~PCStackConfigOpConfigure() override;

    void init(IKXCoreStackCtrlr* ctrlr) { mCtrlr = ctrlr; }
    /// A view whose size has a side of 0 or less is ignored.
    void addView(const QString& name, _KXSizeF size, bool fit);
    void addThumbnail(__KXImage* source, int width, int height);
    void setNewImage(__KXImage* image) { mNewImage = KXRetainC(image); }
    /// The made thumbnail, borrowed; null before the run or without a source.
    __KXImage* newImage() const { return mNewImage.get(); }
    int viewCount() const { return int(mViews.size()); }

    int run() override;
    QString title() override;

private:
    struct View {
        QString name;
        _KXSizeF size;
        bool fit = false;
    };

    IKXCoreStackCtrlr* mCtrlr = nullptr;
    std::vector<View> mViews;
    __KXImage* mThumbnailSource = nullptr;
    int32_t mThumbnailWidth = 0;
    int32_t mThumbnailHeight = 0;
    KXSharedPtrC<__KXImage> mNewImage;
};
