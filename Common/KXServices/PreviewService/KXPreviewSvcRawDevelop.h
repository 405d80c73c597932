#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Document/KXDoc.h"

struct __KXProgress;

/// Previews of RAW files by the library's RAW development: decoding, the first stage and the develop stage at
/// their default settings, rendered on the CPU, then turned upright, converted to sRGB and fitted to the size. The
/// preview of a RAW file thus looks as its development does.
class KXPreviewSvcRawDevelop {
public:
    /// A document whose intermediate preview is the developed photo, fitted into `fit` (whole when 0 x 0).
    static int develop(const KXQtPath& file, const _KXSize& fit, int threads, __KXProgress* progress, KXDocPtr& doc);
};
