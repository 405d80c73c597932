// Line-mask shape blobs and the stroke elements of brushed masks, both big-endian streams of a stored document. A
// shape that reads must write out and read back alike, and draw.
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QDataStream>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFDataPtr data = __CFData::wrap(bytes, CFIndex(size));
    KXLineMaskShape shape;
    if (shape.loadData(data.get()) == kKXNoError) {
        CFDataPtr written;
        if (shape.createData(written) == kKXNoError && written) {
            // Compared as bytes: a damaged blob may hold coordinates that are not numbers.
            KXLineMaskShape again;
            CFDataPtr rewritten;
            if (again.loadData(written.get()) != kKXNoError || again.createData(rewritten) != kKXNoError
                || !CFEqual(rewritten.get(), written.get()))
                std::abort();
        }
        shape.createDataForOverlay();
        KXImagePtr mask;
        shape.createMaskPixels(0.01f, false, 8, mask);
    }

    QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    QDataStream in(stream);
    in.setByteOrder(QDataStream::BigEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    StrokeElement element;
    while (element.read(in) == kKXNoError) {
        QByteArray out;
        QDataStream written(&out, QIODevice::WriteOnly);
        written.setByteOrder(QDataStream::BigEndian);
        written.setFloatingPointPrecision(QDataStream::DoublePrecision);
        if (element.write(written) != kKXNoError || out.size() != StrokeElement::kStreamSize)
            std::abort();
    }
    return 0;
}
