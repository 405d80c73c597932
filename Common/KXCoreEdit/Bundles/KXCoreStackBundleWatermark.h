#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterWatermark.h"

class KXCoreStackMips;
class KXQtPath;

/// The document's watermark: one `KXCoreFilterWatermark`, whose parameters hold the placement, and the watermark
/// picture loaded from a file and kept as a pyramid of magnifications, handed to the filter at each render's scale.
/// The picture isn't archived. The render thread uses the bundle.
class KXCoreStackBundleWatermark final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleWatermark();
    ~KXCoreStackBundleWatermark() override;

    KXCoreFilterWatermark::Position position() const;
    void setPosition(KXCoreFilterWatermark::Position position);
    float inset() const;
    void setInset(float inset);
    float opacity() const;
    void setOpacity(float opacity);
    float size() const;
    void setSize(float size);

    /// Replaces the picture by the file's; a file that can't be read keeps the one before.
    int setWatermarkImage(const KXQtPath& path);
    /// The render without a picture is the photo as it is.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

protected:
    KXCoreFilterWatermark* wmFilter() const { return filterAtIndex<KXCoreFilterWatermark>(0); }

private:
    KXSharedPtrCpp<KXCoreStackMips> mMips;
};
