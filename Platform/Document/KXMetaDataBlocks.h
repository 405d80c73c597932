#pragma once

#include "Platform/Document/KXMetaData.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

// The metadata blocks as Exiv2 holds them. Only the document library's metadata files include this header. Exiv2's
// handles are std::auto_ptr, which is deprecated: hold them with `auto`, never by their type's name.

struct KXMetaDataBlocks {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
};

/// Readies Exiv2 and its XMP toolkit for use from any thread. Every function that uses Exiv2 calls it first.
void KXMetaDataStartExiv2();
/// Starts Exiv2 and takes this thread's turn with it. Exiv2 keeps process-wide state (its XMP namespace registry among
/// it) that two threads taking metadata apart at once can corrupt, so every use holds the lock that this returns.
[[nodiscard]] std::unique_lock<std::recursive_mutex> KXMetaDataExiv2Turn();

/// The values that the blocks hold, laid over the record's. Fields that the blocks don't have are left alone.
void KXMetaDataReadValues(const KXMetaDataBlocks& blocks, __KXMetaData* metadata);

enum class KXMetaDataWriteScope {
    All,     ///< EXIF and XMP, and IPTC where the blocks already had some.
    XMPOnly, ///< A sidecar.
};

/// What becomes of a field that the record has no value for.
enum class KXMetaDataMissing {
    EraseWhereRead,        ///< Taken out where the original blocks gave it a value, which means somebody removed it.
    Keep,                  ///< Left as the blocks have it.
    EraseUnlessCameraFact, ///< Taken out, unless a camera records it.
};

/// Brings the blocks in line with the record. Properties without a field stay as they are.
void KXMetaDataWriteValues(const __KXMetaData* metadata, const KXMetaDataBlocks* original, KXMetaDataBlocks& blocks,
                           KXMetaDataWriteScope scope, KXMetaDataMissing missing = KXMetaDataMissing::EraseWhereRead);

/// True for the facts that a camera records, which a sidecar in replace mode leaves in place.
bool KXMetaDataIsCameraFact(KXMetaDataField field);
