/*
 * Keeps one reference for each member image: inserting and copying add it, erasing and clearing
 * drop it, and moves and swaps pass it on with the counts untouched.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageGraph.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <utility>

ImageSet::ImageSet(const ImageSet& other)
    : mImages(other.mImages)
{
    for (KXCoreImage* image : mImages)
        image->AddRef();
}

ImageSet::ImageSet(ImageSet&& other) noexcept
    : mImages(std::exchange(other.mImages, {}))
{
}

ImageSet& ImageSet::operator=(ImageSet other) noexcept
{
    mImages.swap(other.mImages);
    return *this;
}

ImageSet::~ImageSet()
{
    clear();
}

bool ImageSet::insert(KXCoreImage* image)
{
    if (!image || !mImages.insert(image).second)
        return false;
    image->AddRef();
    return true;
}

void ImageSet::erase(KXCoreImage* image)
{
    if (mImages.erase(image))
        image->Release();
}

void ImageSet::clear()
{
    // The set is emptied before the first release, so code that runs when an image dies doesn't
    // see members already released.
    for (KXCoreImage* image : std::exchange(mImages, {}))
        image->Release();
}
