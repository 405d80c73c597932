// Tensor files: a property list whose "inputs" and "outputs" hold feature values. What is read must write out again.
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFTypePtr list = CFPropertyListRead(__CFData::wrap(bytes, CFIndex(size)).get());
    const CFDictionaryRef root = CFCast<CFDictionary>(list.get());
    if (!root)
        return 0;
    for (const CFStringRef key : {CFSTR("inputs"), CFSTR("outputs")}) {
        const CFDictionaryRef values = CFCast<CFDictionary>(root->value(key));
        std::vector<KXCoreMLFeatureValue> read;
        if (values && KXCoreMLTensorSerialization::featureValuesFromDictionary(values, read) == kKXNoError)
            KXCoreMLTensorSerialization::createFeatureValuesDictionary(read);
    }
    return 0;
}
