/*
 * Wraps a photo's RAW data in a reference-counted handle and answers questions about it through
 * status codes. A handle is made only for data that isn't null and never swaps it afterwards, so
 * the accessors test the handle but not its data. Functions with an output parameter clear it
 * before they test the handle, so a failed call leaves null or false there, not an old value.
 */
#include "Platform/Rawlix/KXDocRawData.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/IKXRawlixData.h"

struct __KXDocRawData final : public CBaseCore {
    KXSharedPtrCpp<IKXRawlixData> data;
};

namespace {

template <class Value>
int ask(const __KXDocRawData* handle, Value (IKXRawlixData::*question)() const, Value* answer)
{
    // Without a place for the answer there is nothing to clear, so this test has to come before
    // the write.
    KX_REQUIRE(answer, kKXErrBadParam);
    *answer = {};
    KX_REQUIRE(handle, kKXErrBadParam);
    *answer = (*handle->data.*question)();
    return kKXNoError;
}

} // namespace

KXDocRawDataPtr KXDocRawDataCreate(IKXRawlixData* data)
{
    if (!data)
        return nullptr;
    KXDocRawDataPtr handle = KXAdoptC(new __KXDocRawData);
    handle->data = KXRetain(data);
    return handle;
}

int KXDocRawDataCreateCopy(const __KXDocRawData* handle, __KXDocRawData** out)
{
    return KXDocRawDataCreateCopy2(handle, false, out);
}

int KXDocRawDataCreateCopy2(const __KXDocRawData* handle, bool withoutSource, __KXDocRawData** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(handle, kKXErrBadParam);
    // Only the copy is stripped below; the original keeps its mosaic and images. The new handle
    // holds its own reference to the copy, so this local one may end with the function.
    const KXSharedPtrCpp<IKXRawlixData> copy = handle->data->createCopy();
    if (withoutSource) {
        copy->setRawSource(nullptr);
        for (int which = 0; which < IKXRawlixData::kAuxiliaryImageCount; ++which)
            copy->setAuxiliaryImage(IKXRawlixData::AuxiliaryImage(which), nullptr);
    }
    *out = KXDocRawDataCreate(copy).detach();
    return kKXNoError;
}

__KXDocRawData* KXDocRawDataRetain(__KXDocRawData* handle)
{
    // `detach` gives up the temporary holder without dropping its reference, so the count stays
    // one higher.
    return KXRetainC(handle).detach();
}

void KXDocRawDataRelease(__KXDocRawData* handle)
{
    // Adopting adds no reference, so the reset drops the one that the caller held.
    KXAdoptC(handle).reset();
}

IKXRawlixData* KXDocRawDataGetRawlixData(const __KXDocRawData* handle)
{
    return handle ? handle->data.get() : nullptr;
}

int KXDocRawDataGetRawlixData(const __KXDocRawData* handle, IKXRawlixData** data)
{
    KX_REQUIRE(data, kKXErrBadParam);
    *data = KXDocRawDataGetRawlixData(handle);
    KX_REQUIRE(handle, kKXErrBadParam);
    return kKXNoError;
}

int KXDocRawDataGetProxy(const __KXDocRawData* handle, KXRawProxyBuilder** proxy)
{
    return ask(handle, &IKXRawlixData::rawProxy, proxy);
}

int KXDocRawDataIsNonRaw(const __KXDocRawData* handle, bool* isNonRaw)
{
    return ask(handle, &IKXRawlixData::isNonRaw, isNonRaw);
}

int KXDocRawDataIsRawProxy(const __KXDocRawData* handle, bool* isRawProxy)
{
    return ask(handle, &IKXRawlixData::isRawProxy, isRawProxy);
}

int KXDocRawDataIsChroma(const __KXDocRawData* handle, bool* isChroma)
{
    return ask(handle, &IKXRawlixData::isChroma, isChroma);
}
