#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasPlaced.h"

class KXCoreFilterWeather;

/// Weather over the photo (its item 0 the weather filter): a texture and a fog, placed on the document's canvas.
class KXCoreStackBundleWeather final : public KXCoreStackBundleCanvasPlaced {
public:
    static const KXCoreStackBundleKind kKind;

    bool operator==(const KXCoreStackBundle& other) const override;

    KXCoreFilterWeather* weatherFilter() const;
    /// In whole degrees.
    int fogRotation() const;
    float fogDistance() const;
    float fogTransition() const;
    void updatePosition(const int& rotation, const float& distance, const float& transition);
    CFStringRef textureName() const;
    CFStringRef categoryName() const;
    bool isUserTexture() const { return false; }

protected:
    void setFitToCanvas(bool fit) override;
};
