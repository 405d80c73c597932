#pragma once

#include "Platform/Rawlix/Stages/KXRawMosaicFilter.h"

/// Smooths the green plane along its edges, which takes out the maze that the demosaic leaves.
class KXRawGradientSmooth final : public KXRawMosaicFilter {
public:
    void* rect(int x, int y, int width, int height) override;
};
