#include "Common/Utilities/KXQtStreamDevice.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"

KXQtStreamDevice::KXQtStreamDevice()
    : mStream(KXAdoptC(KXStreamCreateForData(nullptr)))
{
}

qint64 KXQtStreamDevice::readData(char* buffer, qint64 maxLength)
{
    size_t delivered = 0;
    return KXStreamRead(mStream, buffer, size_t(maxLength), &delivered) == kKXNoError ? qint64(delivered) : -1;
}

qint64 KXQtStreamDevice::writeData(const char* bytes, qint64 length)
{
    if (KXStreamWrite(mStream, bytes, size_t(length)) != kKXNoError) {
        return -1;
    }
    emit bytesWritten(length);
    return length;
}
