#pragma once

#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXMetaData.h"

#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// How a record meets files; the document library's own. KXMetaDataSchema.cpp holds the one table that all of these
// walk.

/// Fills the record from a picture file: its values, and the blocks that keep everything else. `exif` and `xmp` are
/// blocks that the decoder found where the metadata reader can't; they count where the file gives no such block.
int KXMetaDataReadFile(KXByteSpan file, const QByteArray& exif, const QByteArray& xmp, __KXMetaData* metadata);
/// Fills the record from blocks alone: EXIF as a TIFF stream, and an XMP packet. Either may be empty.
int KXMetaDataReadBlocks(const QByteArray& exif, const QByteArray& xmp, __KXMetaData* metadata);
/// Puts the record into an encoded JPEG, PNG or TIFF file. A JPEG's scans are kept where they lie: only the segments
/// before them are rewritten.
int KXMetaDataWriteFile(const __KXMetaData* metadata, QByteArray& file);
/// Where the strips of a TIFF file go as KXMetaDataWriteFile puts a record into it: the file's new bytes before its
/// first strip, and each strip's place and size, moved from where it lies; the file then ends at `end`, and a strip of
/// an odd size is followed by a byte 0.
struct KXMetaDataStripPlaces {
    QByteArray head;
    std::vector<uint64_t> from;
    std::vector<uint64_t> to;
    std::vector<uint32_t> sizes;
    uint64_t end = 0;
};
/// Places the strips of a TIFF file of strips that lie in order one after the other as KXMetaDataWriteFile puts the
/// record into it, reading none of their bytes: the file may be mapped from a disk, where its strips are then moved.
/// `placed` is false for a file that KXMetaDataWriteFile writes another way.
int KXMetaDataPlaceTIFFStrips(const __KXMetaData* metadata, QByteArray& file, KXMetaDataStripPlaces& places,
                              bool& placed);
/// As KXMetaDataWriteFile, with the whole file handed to the metadata library, which gives the same bytes.
int KXMetaDataWriteWholeFile(const __KXMetaData* metadata, QByteArray& file);
/// The record as EXIF and XMP blocks, for the formats whose encoders embed them.
int KXMetaDataEncodeBlocks(const __KXMetaData* metadata, QByteArray& exif, QByteArray& xmp);

/// A property of the library's own XMP namespace that no field holds, such as what marks a single-photo document.
std::optional<QString> KXMetaDataGetOwnProperty(const __KXMetaData* metadata, const char* name);
/// A copy of the record whose blocks have the properties set; an empty value removes one.
KXMetaDataPtr KXMetaDataCopyWithOwnProperties(const __KXMetaData* metadata,
                                              std::initializer_list<std::pair<const char*, QString>> properties);
/// Gives a record made for an export from `source`, through texts and floats that round its numbers, the source's own
/// value of each field that EXIF holds as rationals and both records have (the exposure, the aperture, the focal
/// length, the distance, the GPS position, altitude, direction and time), kept as the source stored it: a write puts
/// the source's rationals into the file as they were. With `sourceAsRecorded`, what the same road made of `source`
/// alone, a field is kept only where `exported` still holds that value: one given another since, as a record that was
/// edited after the photo was read, stays as it was given.
void KXMetaDataKeepSourceRationals(__KXMetaData* exported, const __KXMetaData* source,
                                   const __KXMetaData* sourceAsRecorded = nullptr);
