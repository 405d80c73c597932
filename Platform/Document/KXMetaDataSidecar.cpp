/*
 * Reads XMP sidecar files into metadata records and writes records back out as sidecars. Both
 * directions load the file through one helper, which reports a missing file separately from an
 * unreadable or malformed one. Reading passes that missing status to the caller, while writing
 * treats it as an empty starting point and otherwise works from the properties already on disk.
 */
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXMetaDataBlocks.h"
#include "Platform/Foundation/CFURL.h"

#include <QFile>

namespace {

/// A sidecar is a few kilobytes; a far longer file is not one.
constexpr qint64 kLargestSidecarBytes = 64 << 20;

/// Reads the sidecar's XMP. kKXMetaDataNoSidecar when there is no such file.
int readSidecar(const QString& path, Exiv2::XmpData& xmp)
{
    QFile file(path);
    if (!file.exists())
        return kKXMetaDataNoSidecar;
    KX_REQUIRE(file.open(QIODevice::ReadOnly), kKXErrRead);
    // Checked before readAll, so an oversized file is never loaded; exactly 67,108,864 bytes still
    // passes.
    KX_REQUIRE(file.size() <= kLargestSidecarBytes, kKXErrBadData);
    const QByteArray bytes = file.readAll();
    // A blank or whitespace-only file counts as success and leaves xmp as it was, without reaching
    // the parser.
    if (bytes.trimmed().isEmpty())
        return kKXNoError;
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] {
        KX_REQUIRE(Exiv2::XmpParser::decode(xmp, bytes.toStdString()) == 0, kKXErrBadData);
        return int(kKXNoError);
    });
}

} // namespace

int KXMetaDataReadXMPSidecar(__KXMetaData* metadata, CFURLRef sidecar, bool* found)
{
    KX_REQUIRE(metadata && sidecar, kKXErrBadParam);
    if (found)
        *found = false;
    KXMetaDataBlocks blocks;
    const int status = readSidecar(CFURLToPath(sidecar), blocks.xmp);
    if (status == kKXMetaDataNoSidecar)
        return status;
    KX_TRY(status);
    KXMetaDataReadValues(blocks, metadata);
    // An empty file, or one without a single property, gives nothing.
    if (found)
        *found = !blocks.xmp.empty();
    return kKXNoError;
}

// Passing the address of found selects the pointer overload above.
int KXMetaDataReadXMPSidecar(__KXMetaData* metadata, CFURLRef sidecar, int options, int flags, bool& found)
{
    found = false;
    KX_REQUIRE(options == 0 && flags == 0, kKXErrBadParam);
    return KXMetaDataReadXMPSidecar(metadata, sidecar, &found);
}

int KXMetaDataWriteXMPSidecar2(const __KXMetaData* metadata, CFURLRef sidecar, CFStringRef imageExtension,
                               KXMetaDataSidecarMode mode, uint64_t* size)
{
    KX_REQUIRE(metadata && sidecar, kKXErrBadParam);
    KX_REQUIRE(mode == kKXMetaDataSidecarAdd || mode == kKXMetaDataSidecarReplace, kKXErrBadParam);
    const QString path = CFURLToPath(sidecar);
    KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
    KXMetaDataBlocks existing;
    const int status = readSidecar(path, existing.xmp);
    // Only a missing file is tolerated; a sidecar that fails to parse stops the write here, before
    // its contents could be replaced.
    if (status != kKXMetaDataNoSidecar)
        KX_TRY(status);

    // The extension is set on a copy because the caller's metadata is const.
    KXMetaDataPtr record;
    KX_TRY(KXMetaDataCreateCopy(metadata, record.out()));
    if (imageExtension && !imageExtension->isEmpty())
        KXMetaDataSetSidecarForExtension(record, imageExtension);
    // Taken only after readSidecar has returned and released its own turn.
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] {
        // Edits go to a second copy, so existing still holds what was on disk for comparison.
        KXMetaDataBlocks blocks = existing;
        KXMetaDataWriteValues(record, &existing, blocks, KXMetaDataWriteScope::XMPOnly,
                              mode == kKXMetaDataSidecarAdd ? KXMetaDataMissing::Keep
                                                            : KXMetaDataMissing::EraseUnlessCameraFact);
        std::string packet;
        KX_REQUIRE(Exiv2::XmpParser::encode(packet, blocks.xmp, Exiv2::XmpParser::omitPacketWrapper) == 0,
                   kKXErrFailed);
        const QByteArray bytes = QByteArray::fromStdString(packet);
        KX_TRY(KXAtomicFile::write(path, bytes));
        // Set only once the write has succeeded; on an error the caller's value is untouched.
        if (size)
            *size = uint64_t(bytes.size());
        return int(kKXNoError);
    });
}
