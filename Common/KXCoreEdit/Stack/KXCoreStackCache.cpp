/*
 * Keeps the images built for each render ID so that a later pass can take them up again. makeEntry
 * finds or adds an entry, the node fills it through the setters, and the resets clear images in
 * place, so borrowed entry pointers stay good across them. Wherever effect or brush is dropped,
 * the output goes too, since it was built from them.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Platform/Core/KXErrors.h"

void KXCoreStackCacheEntry::setInputImage(KXCoreImage* image)
{
    mInputImage = KXRetain(image);
}

void KXCoreStackCacheEntry::setEffectImage(KXCoreImage* image)
{
    mEffectImage = KXRetain(image);
}

void KXCoreStackCacheEntry::setBrushImage(KXCoreImage* image)
{
    mBrushImage = KXRetain(image);
}

void KXCoreStackCacheEntry::setOutputImage(KXCoreImage* image)
{
    mOutputImage = KXRetain(image);
}

void KXCoreStackCacheEntry::reset(KXCoreImage* input)
{
    // Taking the new reference first matters when `input` is the entry's own image, as in
    // KXCoreStackCache::reset(): releasing first could destroy it.
    mInputImage = KXRetain(input);
    mEffectImage.reset();
    mBrushImage.reset();
    mOutputImage.reset();
}

void KXCoreStackCacheEntry::resourceInfo(KXCoreResourceInfo& info) const
{
    for (KXCoreImage* image : {mInputImage.get(), mEffectImage.get(), mBrushImage.get(), mOutputImage.get()})
        if (image)
            info.addImage(image);
}

KXCoreStackCacheEntry* KXCoreStackCache::entryWithKey(const QString& key) const
{
    const auto found = mEntries.find(key);
    return found == mEntries.end() ? nullptr : found->second.get();
}

int KXCoreStackCache::addEntry(KXCoreStackCacheEntry* entry)
{
    mEntries[entry->renderID()] = KXRetain(entry);
    return kKXNoError;
}

KXCoreStackCacheEntry* KXCoreStackCache::makeEntry(const QString& key)
{
    if (KXCoreStackCacheEntry* entry = entryWithKey(key))
        return entry;
    auto entry = KXMakeShared<KXCoreStackCacheEntry>();
    // The ID must be set before addEntry, which reads it as the map key.
    entry->setRenderID(key);
    addEntry(entry);
    // The map's reference keeps the entry alive once the local one goes.
    return entry;
}

int KXCoreStackCache::reset()
{
    for (auto& [key, entry] : mEntries)
        entry->reset(entry->inputImage());
    return kKXNoError;
}

int KXCoreStackCache::resetEffectImage()
{
    for (auto& [key, entry] : mEntries) {
        entry->setEffectImage(nullptr);
        entry->setOutputImage(nullptr);
    }
    return kKXNoError;
}

int KXCoreStackCache::resetBrushImage()
{
    for (auto& [key, entry] : mEntries) {
        entry->setBrushImage(nullptr);
        entry->setOutputImage(nullptr);
    }
    return kKXNoError;
}

int KXCoreStackCache::resetKey(const QString& key)
{
    // Null drops the input too, unlike the reset of all entries; an unknown key changes nothing.
    if (KXCoreStackCacheEntry* entry = entryWithKey(key))
        entry->reset(nullptr);
    return kKXNoError;
}

void KXCoreStackCache::resourceInfo(KXCoreResourceInfo& info) const
{
    for (const auto& [key, entry] : mEntries)
        entry->resourceInfo(info);
}
