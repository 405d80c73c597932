/*
 * Reads a zip archive through an unzip handle that has one current entry, which the methods move
 * and then read. load opens the handle and extracts the manifest first, because that step settles
 * `mEncryptVersion`, with which the other entries are decrypted. Single-entry and folder
 * extraction both end in extractCurrentFileDataCopy, so the right entry must be current before it
 * runs.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveReaderZip.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"

int KXCoreMLArchiveReaderZip::load(CFURLRef url)
{
    KXSharedPtrC<__KXUnzip> zip = KXAdoptC(KXUnzipCreate());
    KX_REQUIRE(zip, kKXErrMemory);
    // This stream serves only to learn the file's size and is closed before the zip is opened.
    const KXStreamPtr file = KXAdoptC(KXStreamCreateForFile(url, "rb"));
    KX_REQUIRE(file, kKXErrMemory);
    KX_TRY(KXStreamOpen(file));
    uint64_t size = 0;
    KX_TRY(KXStreamGetLength2(file, &size));
    KXStreamClose(file);

    KX_TRY(KXUnzipOpen(zip, url));
    // extractDataCopy works on `mZip`, so the handle has to be in place before the manifest is
    // read.
    setZip(zip);
    mSizeOnDisk = size;

    CFDataPtr manifestData;
    KX_TRY(extractDataCopy(kKXCoreMLArchiveManifestName, manifestData.out()));
    KXCoreMLManifest manifest;
    KX_TRY(KXCoreMLManifest::createManifest(manifestData, manifest));
    CFStringPtr name = KXCoreMLArchiveNameFromURL(url);
    KX_REQUIRE(name, kKXErrMemory);
    mName = std::move(name);
    mURL = KXRetainC(url);
    mManifest = std::move(manifest);
    return kKXNoError;
}

// Moves the current entry, although the method is const. Before a load the list is empty, and an
// entry whose name can't be had is left out.
std::vector<CFStringPtr> KXCoreMLArchiveReaderZip::fileNames() const
{
    std::vector<CFStringPtr> names;
    if (!mZip || KXUnzipSetFirstFileCurrent(mZip) != kKXNoError)
        return names;
    do {
        if (CFStringPtr name = KXAdoptC(KXUnzipGetCurrentFileNameCopy(mZip)))
            names.push_back(std::move(name));
    } while (KXUnzipSetNextFileCurrent(mZip) == kKXNoError);
    return names;
}

// Walks from the first entry and compares full names, so the first exact match wins; reaching the
// end gives `kKXErrNotFound`.
int KXCoreMLArchiveReaderZip::extractDataCopy(CFStringRef name, CFDataRef* data)
{
    *data = nullptr;
    KX_TRY(KXUnzipSetFirstFileCurrent(mZip));
    for (;;) {
        const CFStringPtr current = KXAdoptC(KXUnzipGetCurrentFileNameCopy(mZip));
        if (current && current->isEqualTo(*name))
            break;
        KX_REQUIRE(KXUnzipSetNextFileCurrent(mZip) == kKXNoError, kKXErrNotFound);
    }
    KX_TRY(extractCurrentFileDataCopy(name, data));
    KX_REQUIRE(*data, kKXErrNotFound);
    return kKXNoError;
}

int KXCoreMLArchiveReaderZip::extractCurrentFileDataCopy(CFStringRef name, CFDataRef* data)
{
    *data = nullptr;
    uint64_t size = 0;
    KX_TRY(KXUnzipCurrentFileUncompressedSize(mZip, &size));
    CFMutableDataPtr bytes = CFData::makeZeroed(CFIndex(size));
    KX_REQUIRE(bytes, kKXErrMemory);
    uint64_t read = 0;
    KX_TRY(KXUnzipReadCurrentFile(mZip, bytes->mutableBytes(), size, &read));
    // A short read would leave zeros at the end of the buffer, so it fails.
    KX_REQUIRE(read == size, kKXErrGeneric);

    if (!name->isEqualTo(*kKXCoreMLArchiveManifestName)) {
        KX_TRY(KXCoreMLArchiveDecryptData(mEncryptVersion, bytes));
        *data = bytes.detach();
        return kKXNoError;
    }
    CFDataPtr plain;
    // Only the manifest comes this way: the call gets a pointer to `mEncryptVersion`, which the
    // branch above uses for the other entries.
    KX_TRY(KXCoreMLArchiveCreateDecryptPrefixData(bytes, &mEncryptVersion, plain.out()));
    *data = plain.detach();
    return kKXNoError;
}

int KXCoreMLArchiveReaderZip::extractCurrentFileToDisk(CFStringRef name, CFURLRef destination)
{
    CFDataPtr bytes;
    KX_TRY(extractCurrentFileDataCopy(name, bytes.out()));
    return KX_LOGGED(KXCoreMLArchiveWriteEntryFile(bytes, destination));
}

int KXCoreMLArchiveReaderZip::extractToDisk(CFStringRef name, CFURLRef destination)
{
    KX_TRY(KXUnzipSetFileCurrent(mZip, name));
    return KX_LOGGED(extractCurrentFileToDisk(name, destination));
}

int KXCoreMLArchiveReaderZip::extractPrefixToDisk(CFStringRef prefix, CFURLRef destination)
{
    KX_TRY(KXUnzipSetFirstFileCurrent(mZip));
    do {
        const CFStringPtr name = KXAdoptC(KXUnzipGetCurrentFileNameCopy(mZip));
        KX_REQUIRE(name, kKXErrNoObject);
        const std::optional<QString> rest = KXCoreMLArchiveNameBelowPrefix(name, prefix);
        // In a do-while loop `continue` still runs the condition, so a skipped entry also moves on
        // to the next one.
        if (!rest)
            continue;
        const CFURLPtr file = KXCoreMLArchiveCreateExtractionURL(destination, *rest);
        KX_REQUIRE(file, kKXErrBadPath);
        KX_TRY(extractCurrentFileToDisk(name, file));
    } while (KXUnzipSetNextFileCurrent(mZip) == kKXNoError);
    return kKXNoError;
}
