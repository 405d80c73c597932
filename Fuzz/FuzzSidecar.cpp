// Settings sidecars and preset files: one JSON document of photos, settings records and categories. Whatever is read
// must write out again and read back.
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const KXQtPath path(QStringLiteral("input.vyn"));
    KXNDServiceSidecarTools tools;
    const KXSharedPtrCpp<KXNDSettingsFile> file = KXMakeShared<KXNDSettingsFile>();
    if (tools.parseSidecarData(file.get(), text, path) != kKXNoError)
        return 0;

    // The first write may drop what isn't kept (a photo that links no settings); from then on, a file reads and writes
    // the same bytes.
    QByteArray written;
    if (tools.makeSidecarData(file.get(), written) != kKXNoError)
        return 0;
    for (int pass = 0; pass < 2; ++pass) {
        const KXSharedPtrCpp<KXNDSettingsFile> again = KXMakeShared<KXNDSettingsFile>();
        QByteArray rewritten;
        if (tools.parseSidecarData(again.get(), written, path) != kKXNoError
            || tools.makeSidecarData(again.get(), rewritten) != kKXNoError || (pass == 1 && rewritten != written))
            std::abort(); // What was written can't be read back, or doesn't stay put.
        written = rewritten;
    }
    return 0;
}
