#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelJobBase.h"

/// Reads the job's texture back into its pixels.
class KXCorePixelJobDownloadTexture final : public KXCorePixelJobBase {
public:
    OutputMode outputMode() const override { return kOutputModePixels; }

private:
    int runImpl() override;
};
