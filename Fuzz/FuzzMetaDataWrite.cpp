// Metadata written into a file of outside bytes. A JPEG has the segments before its first scan rewritten and keeps
// its scans where they lie, and a TIFF of strips has its directory rewritten and its strips moved within it; both must
// give the whole file's rewrite byte for byte. Other files take the whole road. The record is the file's own, with a
// title and a rating of ours.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Foundation/CFString.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const QByteArray file(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    KXMetaDataReadFile(KXBytesOf(file), {}, {}, metadata);
    KXMetaDataSetRating(metadata, 3);
    KXMetaDataSetTitle(metadata, CFSTR("Über den Wolken"));

    QByteArray headerOnly = file;
    const int written = KXMetaDataWriteFile(metadata, headerOnly);
    QByteArray whole = file;
    const int wholeWritten = KXMetaDataWriteWholeFile(metadata, whole);
    if (written != wholeWritten || (written == kKXNoError && headerOnly != whole))
        std::abort(); // The two roads part.
    return 0;
}
