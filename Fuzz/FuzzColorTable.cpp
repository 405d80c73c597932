// Colour tables: the text of CUBE and 3DL files, and ICC profiles through lcms2. A table that is read is looked up.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    // One thread, so that a run measures the reader and leaves the machine's other cores alone.
    const KXParallelSerialScope serial;
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    KXRawLutCUBE cube;
    if (cube.setupProfile(text))
        cube.map({0.25f, 0.5f, 0.75f});
    KXRawLut3DL table;
    if (table.setupProfile(text))
        table.map({0.75f, 0.5f, 0.25f});

    const KXColorProfilePtr profile = KXColorProfileCreateWithICCData(std::span(bytes, size));
    if (KXColorProfileIsValid(profile)) {
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        _KXVec3F color {0.2f, 0.4f, 0.6f};
        KXColorProfileConvertColorKXVec3F(profile, srgb, color);
    }
    return 0;
}
