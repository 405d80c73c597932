#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

/// The smallest kind of stack controller: it names no images of its own and copies nothing.
class StackCtrlrTestKind final : public KXCoreStackCtrlr {
public:
    int createNamedImage(const QString&, KXCoreStackCreateImageParams&, KXCoreImage*& image) override
    {
        image = nullptr;
        return kKXErrNotImplemented;
    }
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        copy = nullptr;
        return kKXErrNotImplemented;
    }
    using KXCoreStackCtrlr::createRawImage;
    using KXCoreStackCtrlr::orientStage1;
    using KXCoreStackCtrlr::setChromaPixels;
    using KXCoreStackCtrlr::setRelative100Scale;
};
