/*
 * Copies a record's settings blob to a byte string and back, byte for byte, and reports a null
 * record as a bad parameter.
 */
#include "Common/KXServices/NDService/KXNDSerializer.h"

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

int KXNDSerializer::settingsFromBytes(const std::string& bytes, KXNDPresetWrapper* record)
{
    KX_REQUIRE(record, kKXErrBadParam);
    const CFDataPtr data = CFData::make(QByteArray::fromStdString(bytes));
    KX_REQUIRE(data, kKXErrNoObject);
    record->setData(data.get(), false);
    return kKXNoError;
}

int KXNDSerializer::settingsToBytes(KXNDPresetWrapper* record, std::string& bytes)
{
    KX_REQUIRE(record, kKXErrBadParam);
    if (!record->data())
        return kKXNoError;
    // A blob without a byte pointer is an error, whereas a record without any blob has already
    // returned success.
    KX_REQUIRE(record->data()->bytes(), kKXErrNoObject);
    bytes.assign(reinterpret_cast<const char*>(record->data()->bytes()), size_t(record->data()->length()));
    return kKXNoError;
}
