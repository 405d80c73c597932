#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterSplitField;

/// A split-field lens: part of the photo blurred, the rest sharp, with a soft transition along a line. The gradient
/// that the filter blends by is built for every render from a black-to-white linear gradient placed in the stack's
/// coordinates, so a change of the line needs no invalidation of its own.
class KXCoreStackBundleSplitField : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// Without a stack controller the filter gets no gradient.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool mobileSafe() override { return false; }

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    KXCoreFilterSplitField* splitFieldFilter() const;
};
