#include "Common/KXServices/PreviewService/KXMipList.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

KXMipList::~KXMipList()
{
    clear();
}

void KXMipList::add(int level, __KXImage* image)
{
    KXImageRetain(image);
    const auto found = mMips.find(level);
    if (found != mMips.end()) {
        KXImageRelease(found.value());
        found.value() = image;
    } else {
        mMips.insert(level, image);
    }
}

void KXMipList::addMips(const KXMipList& other)
{
    for (auto it = other.mMips.begin(); it != other.mMips.end(); ++it) {
        if (!mMips.value(it.key(), nullptr))
            add(it.key(), it.value());
    }
}

KXMipList& KXMipList::operator=(const KXMipList& other)
{
    if (&other == this)
        return *this;
    for (auto it = other.mMips.begin(); it != other.mMips.end(); ++it)
        add(it.key(), it.value());
    return *this;
}

void KXMipList::clear()
{
    for (__KXImage* image : std::as_const(mMips))
        KXImageRelease(image);
    mMips.clear();
}

uint64_t KXMipList::memoryKB() const
{
    uint64_t bytes = 0;
    for (__KXImage* image : mMips)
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
        if (status == kKXNoError && turned) {
            KXImageRelease(it.value());
            it.value() = turned;
        }
    }
    return status;
}
