/*
 * Forwards dictionary calls to the CF functions and holds the parts of `KXDictionary` that share
 * entries: the constructor takes a reference to the caller's dictionary, and the setter copies a
 * shared one before it writes.
 */
#include "Platform/Core/KXDictionary.h"

CFMutableDictionaryRef KXUtilsCFDictionaryCreateMutable2()
{
    return CFDictionaryCreateMutable();
}

CFDictionaryRef KXUtilsCFDictionaryGetCFDictionary(CFDictionaryRef dictionary, CFStringRef key)
{
    return CFDictionaryGet<CFDictionaryRef>(dictionary, key);
}

void KXUtilsCFDictionarySetCFDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, CFDictionaryRef value)
{
    CFDictionarySetValue(dictionary, key, value);
}

CFArrayRef KXUtilsCFDictionaryGetKeysCopy(CFDictionaryRef dictionary)
{
    // A null dictionary gives an empty array, not null.
    CFMutableArrayPtr keys = CFArray::make();
    if (dictionary) {
        for (const CFDictionary::Entry& entry : *dictionary)
            keys->append(entry.key);
    }
    return keys.detach();
}

bool KXUtilsCFDictionaryEqual(CFDictionaryRef a, CFDictionaryRef b)
{
    return CFEqual(a, b);
}

KXDictionary::KXDictionary(CFDictionaryRef dictionary)
    : mDictionary(dictionary ? KXRetainC(dictionary) : CFDictionaryPtr(CFDictionary::make()))
{
}

void KXDictionary::set(CFStringRef key, CFValue value)
{
    // A count above 1 means that someone else also holds these entries, so the change goes into a
    // private copy.
    if (mDictionary->RefCount() > 1)
        mDictionary = mDictionary->copy();
    CFMutableCast<CFDictionary>(mDictionary)->set(key, std::move(value));
}
