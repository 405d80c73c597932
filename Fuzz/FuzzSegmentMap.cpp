// Segment maps as stored with a document: a tag, then the run-length, LZW or PNG form of 16-bit labels. A map that
// reads must hold width × height labels, and write out and read back alike.
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFDataPtr record = __CFData::wrap(bytes, CFIndex(size));
    const __CFData* pixels = nullptr;
    int width = 0;
    int height = 0;
    if (KXSegmentMapCreateUncompressedData(record.get(), pixels, width, height) != kKXNoError) {
        if (pixels)
            std::abort(); // Set only on success.
        return 0;
    }
    const CFDataPtr heldPixels = CFDataPtr::adopt(pixels);
    if (width <= 0 || height <= 0 || width > kKXSegmentMapMaxSide || height > kKXSegmentMapMaxSide
        || CFDataGetLength(pixels) != CFIndex(width) * height * 2)
        std::abort();

    const __CFData* written = nullptr;
    if (KXSegmentMapCreateCompressedData(CFDataGetBytePtr(pixels), width, height, width * 2, 2, written) != kKXNoError)
        std::abort();
    const CFDataPtr heldWritten = CFDataPtr::adopt(written);
    const __CFData* again = nullptr;
    int againWidth = 0;
    int againHeight = 0;
    if (KXSegmentMapCreateUncompressedData(written, again, againWidth, againHeight) != kKXNoError)
        std::abort();
    const CFDataPtr heldAgain = CFDataPtr::adopt(again);
    if (againWidth != width || againHeight != height
        || std::memcmp(CFDataGetBytePtr(again), CFDataGetBytePtr(pixels), size_t(CFDataGetLength(pixels))) != 0)
        std::abort();
    return 0;
}
