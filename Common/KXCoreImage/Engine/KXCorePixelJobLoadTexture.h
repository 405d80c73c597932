#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelJobBase.h"

/// Uploads the job's pixels into a new texture.
class KXCorePixelJobLoadTexture final : public KXCorePixelJobBase {
public:
    OutputMode outputMode() const override { return kOutputModeTexture; }

private:
    int runImpl() override;
};
