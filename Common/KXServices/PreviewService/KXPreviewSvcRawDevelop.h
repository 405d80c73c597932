#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/KXRawTypes.h"

struct __KXProgress;

/// Previews of RAW files by the library's RAW development: decoding, the first stage and the develop stage at
/// their default settings, rendered on the CPU, then turned the way the job asks, converted to sRGB and fitted to each
/// preview kind's box. The preview of a RAW file thus looks as its development does.
class KXPreviewSvcRawDevelop {
public:
    /// What a job asks of the development.
    struct Request {
        _KXSize fit {0, 0}; ///< The intermediate preview's box; whole when 0 x 0.
        int flags = 0;      ///< The preview kinds asked besides the intermediate preview (`KXImageFormatPreviewType`).
        /// The way up; the file's own when not a valid orientation.
        KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
        const KXRAWCALIBRATION* calibration = nullptr; ///< The photo's calibration, as its development gets it.
        int threads = 0;
    };

    /// A document whose intermediate preview is the developed photo fitted into the request's box, with the
    /// thumbnail, the full-size preview and the composite when the request's flags ask for them, all at 8 bits with
    /// transparency. The document's bounds are the upright photo's.
    static int develop(const KXQtPath& file, const Request& request, __KXProgress* progress, KXDocPtr& doc);
};
