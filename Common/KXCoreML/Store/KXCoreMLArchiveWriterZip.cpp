#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"

KXCoreMLArchiveWriterZip::~KXCoreMLArchiveWriterZip()
{
    close();
}

int KXCoreMLArchiveWriterZip::create(CFURLRef url, uint64_t encryptVersion, bool encryptEverything)
{
    close();
    const CFStringPtr path = KXAdoptC(KXFileMgrGetFileSystemRepresentationCopy(url));
    KX_REQUIRE(path, kKXErrMemory);
    const auto zip = KXMakeShared<KXZipArchive>();
    KX_REQUIRE(zip->openArchive(path, true), kKXErrFailed);
    setZip(zip);
    mEncryptVersion = encryptVersion;
    mEncryptEverything = encryptEverything;
    return kKXNoError;
}

int KXCoreMLArchiveWriterZip::writeFile(CFStringRef name, CFDataRef data)
{
    KX_REQUIRE(mZip && data, kKXErrBadParam);
    CFStringPtr normalized;
    KX_TRY(KXCoreMLArchiveCreateNormalizedFilenameCopy(name, normalized.out()));

    CFDataPtr stored = KXRetainC(data);
    if (mEncryptEverything && mEncryptVersion != 0) {
        CFMutableDataPtr scrambled;
        KX_TRY(KXCoreMLArchiveCreateEncryptedDataCopy(data, mEncryptVersion, scrambled.out()));
        stored = std::move(scrambled);
        if (normalized->isEqualTo(*kKXCoreMLArchiveManifestName)) {
            CFDataPtr tagged;
            KX_TRY(KXCoreMLArchiveCreateEncryptPrefixData(stored, mEncryptVersion, tagged.out()));
            stored = std::move(tagged);
        }
    }
    KX_REQUIRE(mZip->addToArchive(normalized, stored->bytes(), stored->length()) == KXZipArchive::kNoError,
               kKXErrWrite);
    return kKXNoError;
}

int KXCoreMLArchiveWriterZip::close()
{
    if (!mZip)
        return kKXNoError;
    const KXZipArchive::ZipError status = mZip->closeArchive();
    mZip.reset();
    // The entries wait in memory until now, so a failure here loses the archive: the caller has to know.
    KX_REQUIRE(status == KXZipArchive::kNoError, kKXErrWrite);
    return kKXNoError;
}
