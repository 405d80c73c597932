// RAW files: what they are, their previews, and their sensor data as the RAW pipeline unpacks it.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    // One thread, so that a run measures the reader and leaves the machine's other cores alone.
    const KXParallelSerialScope serial;
    const KXByteSpan file(bytes, size);
    if (!KXRawIsRecognised(file))
        return 0;
    KXRawFacts facts;
    KXRawReadFacts(file, facts);
    KXImagePtr preview;
    KXRawReadPreview(file, preview);

    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.dng"));
    KXRawFileSupport support(url->path());
    KXRawImage image;
    image.load(support, nullptr);
    return 0;
}
