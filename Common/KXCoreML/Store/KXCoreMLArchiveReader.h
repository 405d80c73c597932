#pragma once

#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"

#include <vector>

/// Reads a model archive, whatever its container. A reader moves one position in its file with every read, so one
/// thread uses it at a time; readers of the same file are independent.
class KXCoreMLArchiveReader : public CBaseCore {
public:
    /// The last path component of the archive's URL, without its extension.
    virtual CFStringRef name() const = 0;
    virtual CFURLRef sourceURL() const = 0;
    /// Built from the entry "manifest".
    virtual const KXCoreMLManifest& manifest() const = 0;
    /// "FLAT" or "ZIP".
    virtual CFStringRef type() const = 0;
    virtual uint64_t encryptVersion() const = 0;
    virtual bool encryptEverything() const = 0;
    /// Opens the archive and reads its manifest. A failure leaves the reader as it was.
    virtual int load(CFURLRef url) = 0;
    virtual uint64_t sizeOnDisk() const = 0;
    virtual std::vector<CFStringPtr> fileNames() const = 0;
    /// The plain bytes of the first entry of exactly that name, owned by the caller.
    virtual int extractDataCopy(CFStringRef name, CFDataRef* data) = 0;
    /// Writes one entry as the whole content of a file.
    virtual int extractToDisk(CFStringRef name, CFURLRef destination) = 0;
    /// Writes every entry in the folder `prefix` of the archive into `destination`, under the rest of its name.
    /// Names that would leave `destination` are refused with `kKXErrBadPath`.
    virtual int extractPrefixToDisk(CFStringRef prefix, CFURLRef destination) = 0;
};

/// Writes a model archive: `create`, `writeFile` for each entry, then `close`. One thread uses it at a time.
class KXCoreMLArchiveWriter : public CBaseCore {
public:
    virtual CFStringRef type() const = 0;
    virtual int create(CFURLRef url, uint64_t encryptVersion, bool encryptEverything) = 0;
    /// Stores the entry under its normalized name.
    virtual int writeFile(CFStringRef name, CFDataRef data) = 0;
    /// Finishes the file; it can't be read before. Closing a closed writer does nothing.
    virtual int close() = 0;
};

inline constexpr CFStringRef kKXCoreMLArchiveTypeFlat = CFSTR("FLAT");
inline constexpr CFStringRef kKXCoreMLArchiveTypeZip = CFSTR("ZIP");
inline constexpr CFStringRef kKXCoreMLArchiveManifestName = CFSTR("manifest");

/// The part of an entry's name below the folder `prefix`, or nothing when the entry lies elsewhere.
std::optional<QString> KXCoreMLArchiveNameBelowPrefix(CFStringRef name, CFStringRef prefix);
/// The name of an archive at `url`: its last path component without the extension.
CFStringPtr KXCoreMLArchiveNameFromURL(CFURLRef url);
/// Writes `data` as the file `destination`, creating its folder when it is missing.
int KXCoreMLArchiveWriteEntryFile(CFDataRef data, CFURLRef destination);
