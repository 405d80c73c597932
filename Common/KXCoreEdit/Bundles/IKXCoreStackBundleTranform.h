#pragma once

class KXCoreImage;
class KXCoreStackCreateImageParams;

/// The bundles that change a document's geometry supply the transformed image through which the document controller
/// maps points. (The name is the one that callers have always used.)
class IKXCoreStackBundleTranform {
public:
    virtual ~IKXCoreStackBundleTranform() = default;

    /// `out` is the caller's.
    virtual int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) = 0;
};
