// Layered documents in the PSD and PSB forms: the header, the colour-mode and resource sections, the layers and
// their masks, and the composite, through the document layer. Other pictures have a target of their own.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const KXParallelSerialScope serial;
    const CFDataPtr data = __CFData::wrap(bytes, CFIndex(size));
    const KXImageFormatType format = KXImageFormatTypeFromData(data.get());
    if (format != kKXImageFormatPSD && format != kKXImageFormatPSB)
        return 0;
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetThreadCount(options, 1);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data.get()));
    KXDocPtr doc;
    KXImageFormatCreateDocFromStream(stream, format, nullptr, options, doc.out());

    const CFURLPtr url = KXFuzzWriteFile(
        bytes, size, format == kKXImageFormatPSB ? QStringLiteral("input.psb") : QStringLiteral("input.psd"));
    KXDocPtr previews;
    KXImageFormatGetPreviews(url, kKXImageFormatGetMetaData | kKXImageFormatExtractThumbnail, nullptr, nullptr,
                             previews.out());
    return 0;
}
