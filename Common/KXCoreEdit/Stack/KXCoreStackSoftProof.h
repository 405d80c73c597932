#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

class KXCoreImage;
struct __KXColorProfile;

/// A colour profile, and optionally its colour cube, that turn a rendered image into its soft-proof preview. Set up on
/// one thread; any thread may then make previews with it.
class KXCoreStackSoftProof : public CBaseCore {
public:
    KXCoreStackSoftProof();
    ~KXCoreStackSoftProof() override;

    __KXColorProfile* colorProfile() const { return mColorProfile; }
    void setColorProfile(__KXColorProfile* profile);
    CFDataRef colorCube() const { return mColorCube; }
    void setColorCube(CFDataRef cube);
    /// Whether the proof changes images: it has a cube.
    bool enabled() const { return mColorCube != nullptr; }

    /// `output` is owned by the caller.
    int createSoftProofImage(KXCoreImage* input, KXCoreImage*& output) const;

private:
    CFDataPtr mColorCube;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
};
