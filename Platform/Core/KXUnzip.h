#pragma once

#include "Platform/Foundation/CFBase.h"

/// Reads a zip file through a cursor on its entries. One thread uses it at a time. Safe on untrusted files: sizes and
/// checksums are verified, and an entry's name is never used as a path.
struct __KXUnzip;

/// Marks an entry of an open archive.
struct KXUnzipFilePosition {
    uint64_t directoryOffset = 0; ///< Not 0 in a valid position.
    uint64_t index = 0;
};

__KXUnzip* KXUnzipCreate();
__KXUnzip* KXUnzipRetain(__KXUnzip* unzip);
void KXUnzipRelease(__KXUnzip* unzip);

/// Makes the first entry current. `kKXErrBadData` when the file is not a sound archive.
int KXUnzipOpen(__KXUnzip* unzip, CFURLRef url);
int KXUnzipGetFileCount(__KXUnzip* unzip, uint64_t* count);

/// These return `kKXErrNotFound`, which they don't log, when there is no such entry. None is current then.
int KXUnzipSetFirstFileCurrent(__KXUnzip* unzip);
int KXUnzipSetNextFileCurrent(__KXUnzip* unzip);
int KXUnzipSetFileCurrent(__KXUnzip* unzip, CFStringRef name);
int KXUnzipSetCurrentFilePosition(__KXUnzip* unzip, const KXUnzipFilePosition& position);

int KXUnzipGetCurrentFilePosition(__KXUnzip* unzip, KXUnzipFilePosition* position);
/// The entry's path inside the archive; null when none is current.
CFStringRef KXUnzipGetCurrentFileNameCopy(__KXUnzip* unzip);
/// The size that the archive declares, once it is found possible for the entry's stored size.
int KXUnzipCurrentFileUncompressedSize(__KXUnzip* unzip, uint64_t* size);

/// Reads the entry from its start, up to `capacity` bytes.
int KXUnzipReadCurrentFile(__KXUnzip* unzip, void* buffer, uint64_t capacity, uint64_t* delivered);
/// Writes the entry as the file `destination`, which a failure leaves as it was.
int KXUnzipExtractCurrentFile(__KXUnzip* unzip, CFURLRef destination);
