/*
 * Holds a 3-D colour table in two forms, an image for the GPU and raw floats for the CPU, and
 * recolours pixels with either. A derived filter installs a table through setTable(),
 * setTableData() or copyTable(), then calls attachTable() before its node is made, so that the
 * image becomes input 1. The GPU path then takes its kernel, samplers and uniforms from here,
 * while applyToCPUImage() runs lookup, contrast and saturation in turn. Image, data and dimension
 * change together, because both paths rely on their agreeing.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorLookupBase.h"

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsColorLookup.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

namespace {

constexpr int kFloatsPerEntry = 4;

size_t entryBytes(int dimension)
{
    // The cast comes first so that the whole product is computed in size_t, not int. A dimension
    // of 33 gives 35,937 entries of 16 bytes, 574,992 bytes.
    return size_t(dimension) * dimension * dimension * kFloatsPerEntry * sizeof(float);
}

} // namespace

void KXCoreFilterColorLookupBase::setColorTable(KXCoreImage* table)
{
    // Only the input changes: the kernel and the "Dimension" uniform still follow mTableImage, and
    // a later attachTable() on this filter drops an image set here.
    setInputImageAtIndex(1, table);
}

const float* KXCoreFilterColorLookupBase::tableEntries() const
{
    return mTableData ? reinterpret_cast<const float*>(mTableData->bytes()) : nullptr;
}

void KXCoreFilterColorLookupBase::setTable(const KXRaw3DLut* table)
{
    // Clearing first means that a failed conversion leaves no table, rather than the previous one.
    clearTable();
    KXSharedPtrCpp<KXCoreImage> image = KXCoreFilterRAWBase::createLutFromKXRaw3DLut(table);
    if (!image)
        return;
    mTableImage = std::move(image);
    mDimension = table->dimension();
    mTableData = CFData::make(table->data(), CFIndex(entryBytes(mDimension)));
}

void KXCoreFilterColorLookupBase::setTableData(CFDataRef entries, int dimension)
{
    clearTable();
    if (!entries)
        return;
    // The lookups read `dimension`³ entries from the data: a table without a lattice, or data too short for its
    // dimension, would be read past its end.
    if (dimension <= 0 || size_t(entries->length()) < entryBytes(dimension)) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    KXCoreImageDesc desc;
    // 32 bits in each of 4 float components match the 16-byte entries that entryBytes() counts.
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setDataSize({dimension, dimension, dimension});
    desc.setData(entries);
    mTableImage = KXCoreImage::imageFromDesc(&desc);
    if (!mTableImage)
        return;
    // The data is retained, not copied, and only once the image exists, so a failure above leaves
    // all three fields cleared.
    mTableData = CFDataPtr::retain(entries);
    mDimension = dimension;
}

void KXCoreFilterColorLookupBase::clearTable()
{
    mTableImage = nullptr;
    mTableData = nullptr;
    mDimension = 0;
}

void KXCoreFilterColorLookupBase::copyTable(const KXCoreFilterColorLookupBase& other)
{
    mTableImage = other.mTableImage;
    mTableData = other.mTableData;
    mDimension = other.mDimension;
}

void KXCoreFilterColorLookupBase::attachTable()
{
    // The shared pointer keeps input 0 alive across clearInputImages(), which also removes a table
    // image left from an earlier call.
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    clearInputImages();
    if (image)
        setInputImageAtIndex(0, image.get());
    if (mTableImage)
        setInputImageAtIndex(1, mTableImage.get());
}

KXCoreImageDesc KXCoreFilterColorLookupBase::outputImageDesc() const
{
    // The output follows the image being recoloured, not the table; without an input or its
    // description, the base class decides.
    const KXCoreImage* input = inputImage();
    const KXSharedPtrCpp<KXCoreImageDesc> desc = input ? input->rootDescCopy() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

_KXRectF KXCoreFilterColorLookupBase::roiForRect(int index, _KXRectF rect) const
{
    // A pixel needs only itself from input 0, but its colour may fall anywhere in the lattice, so
    // the table is requested whole.
    return index == 0 ? KXRectFIntersect(rect, inputExtent(0)) : inputExtent(index);
}

int KXCoreFilterColorLookupBase::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index == 0) {
        sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
        sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    } else if (index == 1) {
        // Linear filtering blends neighbouring lattice entries for colours that fall between them.
        // The third axis is clamped too, as the table has depth.
        sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->addressModeU = sampler->addressModeV = sampler->addressModeW
            = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    }
    return kKXNoError;
}

const KXKernel* KXCoreFilterColorLookupBase::fragmentKernel() const
{
    // This tests the same field as setUniforms(), so "Dimension" is set exactly when the table
    // kernel is chosen.
    return mTableImage ? KX_KERNEL(ColorLookup_frag) : KX_KERNEL(ColorLookupPlain_frag);
}

void KXCoreFilterColorLookupBase::setUniforms(KXFilterUniforms& uniforms) const
{
    if (mTableImage)
        uniforms.set("Dimension", float(mDimension));
    uniforms.set("u_contrast", lookupContrast());
    uniforms.set("u_saturation", lookupSaturation());
}

int KXCoreFilterColorLookupBase::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const __KXImage* current = inputPixels();
    KX_REQUIRE(current, kKXErrNoObject);
    const _KXRect area = KXRectFToKXRectISQ(rect);
    if (const float* entries = tableEntries()) {
        // Each step that runs makes the destination the source of the next, so later steps work in
        // place on the earlier result.
        KX_TRY(KXEffectsColorLookup(current, destination, &area, entries, mDimension));
        current = destination;
    }
    if (const float contrast = lookupContrast(); contrast != 0) {
        KX_TRY(KXEffectsMidtoneContrast(current, destination, &area, contrast));
        current = destination;
    }
    if (const float saturation = lookupSaturation(); saturation != 0)
        return KX_LOGGED(KXEffectsHueSaturationBrightness(current, destination, &area, 0, saturation, 0));
    // If no step ran, the destination still lacks the pixels, and the base class handles it; if
    // input and destination are the same image, nothing is left to do.
    return current == destination ? kKXNoError : KXCoreFilter::applyToCPUImage(destination, rect, progress);
}
