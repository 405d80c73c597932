#pragma once

class KXCorePixelPair;
class KXCoreStackBundle;
struct __KXImage;

/// Makes the bundle that replaces a photo's sky, from the masks that the sky mask found. ML lies below the editing
/// model, so it reaches the bundles only through this; the editing model provides the one answerer, set as the
/// library loads.
///
/// Any thread may call it.
class IKXSkyBundleMaker {
public:
    virtual ~IKXSkyBundleMaker() = default;

    /// The answerer, or null where the library has no editing model.
    static IKXSkyBundleMaker* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXSkyBundleMaker* maker);

    /// A new sky bundle, with a reference for the caller. `mask` is the sky at `maskScale` of the photo; its base
    /// pixels are `pixelPair` when there is one. The sky filter gets the horizon (its height above the bottom edge, as
    /// a fraction of the height) and, when there is one, the reflection mask over the photo's bounds. The images and
    /// the pair are borrowed.
    virtual int makeSkyBundle(__KXImage* mask, float maskScale, KXCorePixelPair* pixelPair, __KXImage* reflectionMask,
                              float horizon, KXCoreStackBundle*& bundle)
        = 0;
};
