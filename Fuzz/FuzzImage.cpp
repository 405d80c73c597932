// Pictures through the document layer, which picks the decoder from the bytes and reads their metadata. RAW files
// have a target of their own, because developing one takes far longer.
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
    // One thread, so that a run measures the reader and leaves the machine's other cores alone.
    const KXParallelSerialScope serial;
    const CFDataPtr data = __CFData::wrap(bytes, CFIndex(size));
    const KXImageFormatType format = KXImageFormatTypeFromData(data.get());
    if (format == kKXImageFormatRAW)
        return 0;
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetThreadCount(options, 1);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data.get()));
    KXDocPtr doc;
    KXImageFormatCreateDocFromStream(stream, format, nullptr, options, doc.out());
    KXImagePtr image;
    KXImageFormatCreateImageFromData(data.get(), format, image.out());

    // The embedded thumbnail and the largest preview, which come from the metadata where a file has them.
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.img"));
    KXDocPtr previews;
    KXImageFormatGetPreviews(url,
                             kKXImageFormatGetMetaData | kKXImageFormatExtractThumbnail
                                 | kKXImageFormatExtractFullSizePreview | kKXImageFormatIgnoreXMPSidecar,
                             nullptr, nullptr, previews.out());
    return 0;
}
