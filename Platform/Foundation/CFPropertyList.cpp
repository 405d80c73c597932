/*
 * This is the common front of the two codecs: input is routed by its leading bytes, output by the
 * format asked for. It also copies trees by recursion and gives both writers one key order.
 */
#include "Platform/Foundation/CFPropertyList.h"

#include "Platform/Foundation/CFPropertyListCodecs.h"

#include <algorithm>

using namespace CFPropertyListCodecs;

std::vector<CFStringRef> CFPropertyListCodecs::sortedKeys(const CFDictionary& dictionary)
{
    std::vector<CFStringRef> keys(size_t(dictionary.count()));
    // The keys are borrowed, so the result is usable only while the dictionary keeps them.
    CFDictionaryGetKeysAndValues(&dictionary, keys.data(), nullptr);
    std::sort(keys.begin(), keys.end(), CFStringLess());
    return keys;
}

CFTypePtr CFPropertyListRead(CFDataRef data)
{
    const QByteArrayView bytes(CFDataGetBytePtr(data), CFDataGetLength(data));
    // Whatever lacks the binary magic, empty input included, goes to the XML reader, which decides
    // whether to reject it.
    return bytes.startsWith(kBinaryMagic) ? readBinary(bytes) : readXML(bytes);
}

CFDataPtr CFPropertyListWrite(CFPropertyListRef list, CFPropertyListFormat format)
{
    switch (format) {
    case kCFPropertyListXMLFormat_v1_0: return writeXML(list);
    case kCFPropertyListBinaryFormat_v1_0: return writeBinary(list);
    }
    // Reached only by a value outside the enum.
    return {};
}

CFTypePtr CFPropertyListDeepCopy(CFPropertyListRef list)
{
    if (const CFDictionaryRef dictionary = CFCast<CFDictionary>(list)) {
        CFMutableDictionaryPtr copy = CFDictionary::make();
        for (const auto& [key, value] : *dictionary)
            copy->set(key.get(), CFPropertyListDeepCopy(value.get()));
        return copy;
    }
    if (const CFArrayRef array = CFCast<CFArray>(list)) {
        CFMutableArrayPtr copy = CFArray::make();
        for (const CFTypePtr& value : *array)
            copy->append(CFPropertyListDeepCopy(value.get()));
        return copy;
    }
    if (const CFDataRef data = CFCast<CFData>(list))
        return CFData::make(data->bytes(), data->length());
    // Other kinds are shared by taking one more reference.
    return CFTypePtr::retain(list);
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef data, int, CFStringRef* errorMessage)
{
    CFTypePtr list = CFPropertyListRead(data);
    // Success resets the caller's message to null; failure hands over a retained one.
    if (errorMessage)
        *errorMessage = list ? nullptr : CFRetain(CFSTR("The data is not a property list."));
    // The reference passes to the caller, who must release it.
    return list.detach();
}
