#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"

class KXCoreImage;

/// The masks of one refinement tool below the tool's sub-group bundle, newest first. It builds one mask of them as a
/// chain (the oldest works on the composite below, each newer one on its predecessor's result) or, for a mask shown
/// alone, as the union of each built alone. Its archive is the plain node archive with the masks under "bundles".
/// No lock: one thread at a time.
class KXCoreStackMaskSubGroup : public KXCoreStackNode {
public:
    KXCoreStackMaskSubGroup();

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    /// A deep copy; `copy` receives one reference, and stays null on failure.
    int createCopy(KXCoreStackMaskSubGroup*& copy);
    /// The chain over `input`; with no masks, `input` itself.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    /// The union of every mask built alone; with no masks `out` is left as it is.
    int createImageSingleLayer(KXCoreStackCreateImageParams& params, KXCoreImage*& out);
    void invalidateEntireImage();
    void invalidateKey(const QString& renderID);
};
