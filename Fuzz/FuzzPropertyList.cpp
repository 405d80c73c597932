// Property lists in either format. Whatever is read must also write out in both.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFTypePtr list = CFPropertyListRead(__CFData::wrap(bytes, CFIndex(size)).get());
    if (!list)
        return 0;
    for (const CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
        const CFDataPtr written = CFPropertyListWrite(list.get(), format);
        if (written && !CFPropertyListRead(written.get()))
            std::abort(); // What was written can't be read back.
    }
    return 0;
}
