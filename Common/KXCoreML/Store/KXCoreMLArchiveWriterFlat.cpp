#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveFlatFormat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"

using namespace KXCoreMLArchiveFlat;

KXCoreMLArchiveWriterFlat::~KXCoreMLArchiveWriterFlat()
{
    close();
}

int KXCoreMLArchiveWriterFlat::create(CFURLRef url, uint64_t encryptVersion, bool encryptEverything)
{
    KX_TRY(close());
    KXStreamPtr stream = KXAdoptC(KXStreamCreateForFile(url, "wb"));
    KX_REQUIRE(stream, kKXErrMemory);
    KX_TRY(KXStreamOpen(stream));
    KX_TRY(KXStreamSetByteOrder(stream, kKXByteOrderLittleEndian));
    KX_TRY(KXStreamWrite(stream, kMagic.data(), kMagic.size()));
    KX_TRY(KXStreamWriteUInt64(stream, kFormatVersion));
    uint64_t field = 0;
    KX_TRY(KXStreamGetPos2(stream, &field));
    KX_TRY(KXStreamWriteUInt64(stream, kIndexOffsetPlaceholder));

    mStream = std::move(stream);
    mEntries.clear();
    mIndexOffsetField = field;
    mEncryptVersion = encryptVersion;
    mEncryptEverything = encryptEverything;
    mOpen = true;
    return kKXNoError;
}

int KXCoreMLArchiveWriterFlat::writeBlock(__KXStream* stream, CFDataRef data, uint64_t version)
{
    CFMutableDataPtr bytes;
    if (version != kKXCoreMLArchiveScrambleNone)
        KX_TRY(KXCoreMLArchiveCreateEncryptedDataCopy(data, version, bytes.out()));
    else
        KX_TRY(KXCoreMLArchiveCreateMutableDataCopy(data, bytes.out()));
    return KX_LOGGED(KXStreamWriteBlock(stream, bytes));
}

int KXCoreMLArchiveWriterFlat::writeFile(CFStringRef name, CFDataRef data)
{
    KX_REQUIRE(mOpen && mStream && data, kKXErrBadParam);
    CFStringPtr normalized;
    KX_TRY(KXCoreMLArchiveCreateNormalizedFilenameCopy(name, normalized.out()));
    const uint64_t version = mEncryptEverything ? mEncryptVersion : kKXCoreMLArchiveScrambleNone;

    uint64_t offset = 0;
    KX_TRY(KXStreamGetPos2(mStream, &offset));
    mEntries.push_back({std::move(normalized), offset});
    KX_TRY(KXStreamWriteUInt64(mStream, version));
    return KX_LOGGED(writeBlock(mStream, data, version));
}

int KXCoreMLArchiveWriterFlat::writeString(__KXStream* stream, CFStringRef string)
{
    const QByteArray utf8 = CFStringToQString(string).toUtf8();
    const CFDataPtr bytes = CFData::make(utf8);
    KX_REQUIRE(bytes, kKXErrMemory);
    return KX_LOGGED(KXStreamWriteBlock(stream, bytes));
}

int KXCoreMLArchiveWriterFlat::writeFileIndex()
{
    uint64_t end = 0;
    KX_TRY(KXStreamGetPos2(mStream, &end));
    KX_TRY(KXStreamSetPos2(mStream, mIndexOffsetField));
    KX_TRY(KXStreamWriteUInt64(mStream, end));
    KX_TRY(KXStreamSetPos2(mStream, end));
    KX_TRY(KXStreamWriteUInt64(mStream, kIndexVersion));
    KX_TRY(KXStreamWriteUInt64(mStream, mEncryptVersion));

    const KXStreamPtr body = KXAdoptC(KXStreamCreateForData(nullptr));
    KX_REQUIRE(body, kKXErrMemory);
    KX_TRY(KXStreamSetByteOrder(body, kKXByteOrderLittleEndian));
    KX_TRY(KXStreamWriteUInt64(body, mEntries.size()));
    for (const Entry& entry : mEntries) {
        KX_TRY(writeString(body, entry.name));
        KX_TRY(KXStreamWriteUInt64(body, entry.offset));
    }
    const CFDataPtr bytes = KXRetainC(KXStreamGetData(body));
    KX_REQUIRE(bytes, kKXErrGeneric);
    return KX_LOGGED(writeBlock(mStream, bytes, mEncryptVersion));
}

int KXCoreMLArchiveWriterFlat::close()
{
    if (!mOpen || !mStream)
        return kKXNoError;
    KX_TRY(writeFileIndex());
    KX_TRY(KXStreamClose(mStream));
    mStream.reset();
    mEntries.clear();
    mIndexOffsetField = 0;
    mOpen = false;
    return kKXNoError;
}
