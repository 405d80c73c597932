#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <functional>

class KXQtPath;
class PCStackDocCtrlr;
class PCStackSettings;
class PCStackUserSnapshotMgrCollection;
struct __KXStream;

/// How much of an archive a reader wants.
enum PCStackArchivePart : int {
    kPCStackArchivePartSettings = 0, ///< The photo settings only.
    kPCStackArchivePartAll = 1,      ///< The photo settings and the user snapshots.
};

/// Writes and reads the binary settings archive, the one block of bytes in which a document's edits are stored and
/// handed around: a header, then the settings summary, the photo settings and the user snapshots, each a named
/// section. Readers also take the older form, a plain property list of the photo settings.
///
/// Stateless apart from the property-list format: every operation makes its own stream, so one object serves any
/// number of operations, on any thread. Every length read from an archive is checked against what the archive
/// holds before it is used.
class PCStackArchive {
public:
    /// The binary property-list format.
    PCStackArchive() = default;

    /// A new archive, owned by the caller, of the settings' summary, the document's archive dictionary and the
    /// snapshots (which may be null).
    int createDocArchive(const PCStackSettings& settings, bool compress, CFDictionaryRef settingsInfo,
                         const PCStackUserSnapshotMgrCollection* snapshots, CFDataRef& archive) const;
    /// The archive that a user snapshot stores for a document reduced to the snapshot's layer.
    int createUserSnapshotArchive(PCStackDocCtrlr* doc, CFDataRef& archive) const;
    /// Reads an archive of either form. The collection, owned by the caller, is set only for the whole archive of a
    /// binary one that carries snapshots.
    int createDocInfo(CFDataRef archive, PCStackArchivePart part, CFMutableDictionaryRef& settingsInfo,
                      PCStackUserSnapshotMgrCollection*& snapshots) const;
    int createSettingsSummary(CFDataRef archive, const _KXRectF& canvasRect100, PCStackSettings& settings) const;
    /// Without a full load, a binary archive's summary section answers alone; otherwise a document is built.
    int createSettingsSummary(CFDataRef archive, const _KXRectF& canvasRect100, bool fullLoad,
                              PCStackSettings& settings) const;
    /// Writes the photo settings as XML property-list text into the file, for people to read.
    int dumpArchive(CFDataRef archive, const KXQtPath& path) const;

    static constexpr char kMagic[] = "Vyn_BINARY_SETTINGS";
    static constexpr size_t kMagicLength = sizeof(kMagic) - 1;
    static constexpr uint32_t kVersion = 1;
    static const QString kSummarySection;
    static const QString kPhotoSettingsSection;
    static const QString kUserSnapshotsSection;

protected:
    using BlockWriter = std::function<int(__KXStream*)>;

    static int writeHeader(__KXStream* stream);
    static int readHeader(__KXStream* stream, bool& isBinary, unsigned& version);
    int writePropertyListSection(__KXStream* stream, const QString& name, CFDictionaryRef info, bool compress) const;
    static int writeUserSnapshotsSection(__KXStream* stream, const QString& name,
                                         const PCStackUserSnapshotMgrCollection* snapshots);
    /// Writes a 64-bit count of what the writer writes, in front of it.
    static int writeIndeterminateSizeBlock(__KXStream* stream, const BlockWriter& writer);
    static int createPropertyListFromSection(__KXStream* stream, const QString& name, CFMutableDictionaryRef& info);
    static int createUserSnapshotCollectionFromSection(__KXStream* stream, const QString& name,
                                                       PCStackUserSnapshotMgrCollection*& snapshots);
    static int skipSection(__KXStream* stream, const QString& name);
    static int createDocInfoBinary(__KXStream* stream, PCStackArchivePart part, CFMutableDictionaryRef& settingsInfo,
                                   PCStackUserSnapshotMgrCollection*& snapshots);
    static int createStreamAndOpen(CFDataRef data, __KXStream*& stream);

private:
    int mFormat = 200;
};
