/*
 * Keeps reduced images in a map sorted by level, each under a counted pointer, so replacing or
 * clearing a level gives its reference back. Copying and merging both go through add, and so share
 * images instead of duplicating pixels.
 */
#include "Common/KXServices/PreviewService/KXMipList.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

KXMipList::~KXMipList()
{
    clear();
}

void KXMipList::add(int level, __KXImage* image)
{
    mMips.insert(level, KXRetainC(image));
}

void KXMipList::addMips(const KXMipList& other)
{
    for (auto it = other.mMips.begin(); it != other.mMips.end(); ++it) {
        if (!mipAtLevel(it.key()))
            add(it.key(), it.value().get());
    }
}

KXMipList& KXMipList::operator=(const KXMipList& other)
{
    if (&other == this)
        return *this;
    for (auto it = other.mMips.begin(); it != other.mMips.end(); ++it)
        add(it.key(), it.value().get());
    return *this;
}

void KXMipList::clear()
{
    mMips.clear();
}

__KXImage* KXMipList::mipAtLevel(int level) const
{
    const auto found = mMips.constFind(level);
    return found == mMips.cend() ? nullptr : found->get();
}

uint64_t KXMipList::memoryKB() const
{
    uint64_t bytes = 0;
    // Bytes are summed before the division, so small levels still count: two images of 600 bytes
    // give 1 KB, not 0.
    for (const KXImagePtr& image : mMips)
        bytes += uint64_t(KXImageGetRowBytes(image)) * uint64_t(KXImageGetHeight(image));
    return bytes / 1024;
}

int KXMipList::rotate90(bool clockwise)
{
    int status = kKXNoError;
    for (auto it = mMips.begin(); it != mMips.end(); ++it) {
        __KXImage* turned = nullptr;
        status = clockwise ? KXImageRotate90CW(it.value(), kKXImageDataSourceDefault, &turned)
                           : KXImageRotate90CCW(it.value(), kKXImageDataSourceDefault, &turned);
        // A level whose turn fails keeps its old image, and the loop goes on with the others.
        if (status == kKXNoError && turned)
            it.value() = KXAdoptC(turned);
    }
    return status;
}
