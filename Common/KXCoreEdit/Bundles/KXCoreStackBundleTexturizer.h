#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasPlaced.h"

class KXCoreFilterTexturizer;

/// A texture laid over the photo (its item 0 a texturizer), placed on the document's canvas.
class KXCoreStackBundleTexturizer : public KXCoreStackBundleCanvasPlaced {
public:
    static const KXCoreStackBundleKind kKind;

    /// A sun flare counts as a texturizer.
    bool operator==(const KXCoreStackBundle& other) const override;

    KXCoreFilterTexturizer* texturizerFilter() const;
    bool isUserTexture() const;
    CFStringRef textureName() const;
    CFStringRef categoryName() const;

protected:
    void setFitToCanvas(bool fit) override;
};

/// A photographed sun flare screened over the photo, then the sunshine of item 1.
class KXCoreStackBundleSunFlare final : public KXCoreStackBundleTexturizer {
public:
    static const KXCoreStackBundleKind kKind;
};
