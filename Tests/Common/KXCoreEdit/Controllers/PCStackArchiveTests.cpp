/*
 * Checks the binary archive of a layered document by writing it, often patching a copy of its
 * bytes, and comparing what reads back or the status code. The archive is a magic and a version,
 * then a summary, the photo settings and the user snapshots, in that order. Helpers build fixed
 * input, wrap the writer and reader of PCStackArchive, and take over the references that these
 * hand out. The damage tests compute offsets from the stored layout, so a change to a field's
 * width or to the section order must be followed here too.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestSupport.h"

#include <QtEndian>

namespace {

/// A document's archive dictionary of a few layers, each with a stack of bundles, like the stack writes.
CFMutableDictionaryPtr makeDocumentInfo(int layers)
{
    const CFMutableDictionaryPtr info = CFDictionary::make({{CFSTR("class_id"), "pc_stack_ctrlr_doc_id"}});
    const CFMutableArrayPtr items = CFArray::make();
    for (int layer = 0; layer < layers; ++layer) {
        // The values mix strings, doubles, booleans and integers, so equality after a round trip
        // covers these kinds. The exposure runs from 0 to 1.25 in steps of 0.25, which binary
        // floating point holds exactly, so rounding can't upset the comparison.
        const CFMutableArrayPtr bundles = CFArray::make();
        for (int bundle = 0; bundle < 6; ++bundle)
            bundles->append(
                CFDictionary::make({{CFSTR("class_id"), "bundle_color_tone"},
                                    {CFSTR("ToneEnhancerExposure"), 0.25 * bundle},
                                    {CFSTR("enabled"), bundle % 2 == 0},
                                    {CFSTR("name"), QString("Layer %1 bundle %2").arg(layer).arg(bundle)}}));
        items->append(CFDictionary::make(
            {{CFSTR("class_id"), "stack_ctrlr_pc_id"}, {CFSTR("layer_index"), layer}, {CFSTR("bundles"), bundles}}));
    }
    info->set(CFSTR("layers"), items);
    return info;
}

/// Three layers' managers: each with its original and two snapshots of its own, the second made automatically.
PCStackUserSnapshotMgrCollectionPtr makeSnapshots(int layers)
{
    const auto collection = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    for (int layer = 0; layer < layers; ++layer) {
        const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
        for (int i = 0; i < 2; ++i) {
            PCStackUserSnapshot* snapshot = nullptr;
            // The text names the layer and the state, as in "layer 2 state 1", so swapped managers
            // or snapshots show up as different bytes.
            const QByteArray bytes = QString("layer %1 state %2").arg(layer).arg(i).toUtf8();
            const CFDataPtr data = CFData::make(bytes);
            EXPECT_OK(manager->makeSnapshot(data, QString("Look %1.%2").arg(layer).arg(i), snapshot));
            // State 0 has the flag off and state 1 has it on, so a reader that drops the flag or
            // fixes it to one value fails on one of them.
            snapshot->setAutoSave(i == 1);
        }
        collection->addSnapshotMgr(manager);
    }
    return collection;
}

// Each call builds equal settings. The round trip test relies on that: it calls this again to get
// the expected values for what writeArchive stored.
std::unique_ptr<PCStackSettings> makeSettings()
{
    auto settings = std::make_unique<PCStackSettings>();
    settings->setDevelop(true);
    settings->setLocalAdjustmentsMask(true);
    settings->setCrop(true);
    settings->setWhiteBalance(5);
    settings->setFilteredImageRectAt100({2, 3, 600, 400});
    settings->setAutoDevelopEnabled(true);
    settings->setAutoDevelopMethod("style");
    settings->setAutoDevelopDenoiseAIStyle(2);
    return settings;
}

// Stores the settings of makeSettings next to the given dictionary and snapshots; null snapshots
// give an archive with an empty last section. A failed write is recorded but doesn't end the test,
// so the returned pointer can be null.
CFDataPtr writeArchive(const CFDictionaryPtr& info, const PCStackUserSnapshotMgrCollectionPtr& snapshots,
                       bool compress = true)
{
    CFDataRef archive = nullptr;
    EXPECT_OK(PCStackArchive().createDocArchive(*makeSettings(), compress, info, snapshots, archive));
    // The writer hands out an owned reference, so it is adopted rather than retained again, which
    // would leak it.
    return CFDataPtr::adopt(archive);
}

// The status travels with the results so that damage tests can compare the exact code instead of
// stopping at a failure.
struct ReadBack {
    int status = 0;
    CFDictionaryPtr info;
    PCStackUserSnapshotMgrCollectionPtr snapshots;
};

ReadBack readArchive(const CFDataPtr& archive, PCStackArchivePart part)
{
    // Both pointers start out null, so if the reader fails before setting them, adopting them
    // below gives empty results instead of garbage.
    CFMutableDictionaryRef info = nullptr;
    PCStackUserSnapshotMgrCollection* snapshots = nullptr;
    ReadBack result;
    result.status = PCStackArchive().createDocInfo(archive, part, info, snapshots);
    result.info = CFDictionaryPtr::adopt(info);
    result.snapshots = KXAdopt(snapshots);
    return result;
}

QByteArray bytesOf(const CFDataPtr& data)
{
    // The pointer is followed without a check, so the caller must pass data that exists.
    return data->toQByteArray();
}

CFDataPtr dataOf(const QByteArray& bytes)
{
    return CFData::make(bytes);
}

/// The byte offset of a section's name length in an archive.
qsizetype sectionOffset(const QByteArray& archive, const QString& name)
{
    // Takes the first match, so the name must not occur earlier in the archive. A 4-byte length
    // stands before the name: a name found at byte 30 belongs to a section that starts at 26. A
    // missing name gives -1, which the callers don't test for.
    const qsizetype found = archive.indexOf(name.toUtf8());
    return found < 0 ? -1 : found - 4;
}

} // namespace

TEST(PCStackArchive, WritesThreeLayersWithTheirSnapshotsAndReadsThemBack)
{
    const CFMutableDictionaryPtr info = makeDocumentInfo(3);
    const PCStackUserSnapshotMgrCollectionPtr snapshots = makeSnapshots(3);
    const CFDataPtr archive = writeArchive(info, snapshots);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(bytesOf(archive).startsWith("Vyn_BINARY_SETTINGS\x01\x00\x00\x00"));

    const ReadBack back = readArchive(archive, kPCStackArchivePartAll);
    ASSERT_OK(back.status);
    // CFEqual compares contents, not identity, down through the nested arrays and dictionaries.
    EXPECT_TRUE(CFEqual(back.info.get(), info.get()));
    ASSERT_TRUE(back.snapshots);
    // The counts are asserted, not just expected, because the loops below index by them.
    ASSERT_EQ(back.snapshots->count(), 3);
    for (int layer = 0; layer < 3; ++layer) {
        const PCStackUserSnapshotMgr* written = snapshots->snapshotMgrAtIndex(layer);
        const PCStackUserSnapshotMgr* read = back.snapshots->snapshotMgrAtIndex(layer);
        ASSERT_EQ(read->count(), 3);
        for (int i = 0; i < 3; ++i) {
            const PCStackUserSnapshot* a = written->snapshotAtIndex(i);
            const PCStackUserSnapshot* b = read->snapshotAtIndex(i);
            EXPECT_EQ(b->name(), a->name());
            EXPECT_EQ(b->original(), a->original());
            EXPECT_EQ(b->autoSave(), a->autoSave());
            EXPECT_TRUE(b->dataEqual(a));
        }
    }

    PCStackSettings summary;
    ASSERT_OK(PCStackArchive().createSettingsSummary(archive, {}, summary));
    // The pointer gets a name because the reference below must stay valid through the loop;
    // settings owned by a temporary would be gone after that statement.
    const std::unique_ptr<PCStackSettings> made = makeSettings();
    const PCStackSettings& expected = *made;
    // Five parts are left out of the comparison, so this loop says nothing about them. The part
    // number is streamed to tell which one failed.
    for (int part = 0; part < PCStackSettings::kPartCount; ++part)
        if (part != PCStackSettings::kTransform && part != PCStackSettings::kAutoCrop
            && part != PCStackSettings::kLayerMask && part != PCStackSettings::kMobileSafe
            && part != PCStackSettings::kModelSettings)
            EXPECT_EQ(summary.part(PCStackSettings::Part(part)), expected.part(PCStackSettings::Part(part))) << part;
    EXPECT_EQ(summary.whiteBalance(), 5);
    EXPECT_EQ(summary.filteredImageRectAt100(), (_KXRectF {2, 3, 600, 400}));
    EXPECT_EQ(summary.autoDevelopMethod(), "style");
    EXPECT_EQ(summary.autoDevelopDenoiseAIStyle(), 2);

    // Part 0 reads the same settings and leaves the snapshots alone.
    const ReadBack settingsOnly = readArchive(archive, kPCStackArchivePartSettings);
    ASSERT_OK(settingsOnly.status);
    EXPECT_TRUE(CFEqual(settingsOnly.info.get(), info.get()));
    EXPECT_FALSE(settingsOnly.snapshots);
}

TEST(PCStackArchive, LaysOutItsSectionsAsStored)
{
    const CFMutableDictionaryPtr info = makeDocumentInfo(1);
    for (const bool compress : {false, true}) {
        const QByteArray archive = bytesOf(writeArchive(info, nullptr, compress));
        // Without snapshots, the archive ends with the last section's name, a zero flag and a zero size.
        EXPECT_TRUE(archive.endsWith(QByteArray("USER_STACK_SNAPSHOTS_SECTION") + QByteArray(12, '\0')));

        const qsizetype photo = sectionOffset(archive, PCStackArchive::kPhotoSettingsSection);
        const qsizetype last = sectionOffset(archive, PCStackArchive::kUserSnapshotsSection);
        // The flag follows the 4-byte name length and the name. Adding the string's size works as
        // a byte count because the name is plain ASCII, one byte per character.
        const qsizetype flagAt = photo + 4 + PCStackArchive::kPhotoSettingsSection.size();
        EXPECT_EQ(qFromLittleEndian<quint32>(archive.constData() + flagAt), compress ? 1u : 0u);
        if (compress) {
            // The compressed size counts exactly the bytes between its own end and the next section.
            const quint64 uncompressed = qFromLittleEndian<quint64>(archive.constData() + flagAt + 4);
            const quint64 size = qFromLittleEndian<quint64>(archive.constData() + flagAt + 12);
            // The flag takes 4 bytes and the two sizes 8 each, so the packed bytes start at flagAt
            // + 20 and have to reach exactly to the start of the snapshot section.
            EXPECT_EQ(qsizetype(size), last - (flagAt + 20));
            CFDataRef plist = nullptr;
            ASSERT_OK(KXUtilsCreatePropertyListData(info, kCFPropertyListBinaryFormat_v1_0, &plist));
            // Writing the same dictionary again as a binary property list must give the stored
            // uncompressed size, which ties the section to that format and not to XML.
            EXPECT_EQ(qsizetype(uncompressed), CFDataGetLength(plist));
            // This reference is owned here and not adopted by a pointer, so it has to be released
            // by hand.
            CFRelease(plist);
        }

        const ReadBack back = readArchive(dataOf(archive), kPCStackArchivePartAll);
        ASSERT_OK(back.status);
        EXPECT_FALSE(back.snapshots);
        EXPECT_TRUE(CFEqual(back.info.get(), info.get()));
    }
}

// The older form is a bare property list without magic or sections, in XML or binary, and it
// yields no snapshots. The short inputs at the end stop before a full header: the magic has 19
// bytes and the version 4, so 22 bytes are one too few.
TEST(PCStackArchive, ReadsTheOlderFormAndAnyVersion)
{
    const CFMutableDictionaryPtr info = makeDocumentInfo(2);
    for (const CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
        CFDataRef plist = nullptr;
        ASSERT_OK(KXUtilsCreatePropertyListData(info, format, &plist));
        const ReadBack back = readArchive(CFDataPtr::adopt(plist), kPCStackArchivePartAll);
        ASSERT_OK(back.status);
        EXPECT_TRUE(CFEqual(back.info.get(), info.get()));
        EXPECT_FALSE(back.snapshots);
    }

    // One snapshot manager for two layers is accepted: the reader doesn't tie the number of
    // managers to the number of layers.
    QByteArray archive = bytesOf(writeArchive(info, makeSnapshots(1)));
    // The version is a little-endian 32-bit number right behind the magic. The writer stores 1, so
    // 2 is a value that it doesn't produce, and the rest of the archive stays as it was.
    qToLittleEndian<quint32>(2, archive.data() + PCStackArchive::kMagicLength);
    const ReadBack back = readArchive(dataOf(archive), kPCStackArchivePartAll);
    ASSERT_OK(back.status);
    EXPECT_TRUE(CFEqual(back.info.get(), info.get()));
    EXPECT_EQ(back.snapshots->count(), 1);

    // Shorter than the magic and a version, whatever it holds.
    for (const QByteArray& shortData : {QByteArray(), QByteArray("Vyn_BINARY_SETTINGS"), archive.left(22)})
        EXPECT_EQ(readArchive(dataOf(shortData), kPCStackArchivePartAll).status, kKXErrBadData);
}

TEST(PCStackArchive, RefusesSectionsOutOfOrderAndStoredSizesThatItCannotHold)
{
    const CFMutableDictionaryPtr info = makeDocumentInfo(1);
    const QByteArray archive = bytesOf(writeArchive(info, makeSnapshots(2)));
    const qsizetype summary = sectionOffset(archive, PCStackArchive::kSummarySection);
    const qsizetype photo = sectionOffset(archive, PCStackArchive::kPhotoSettingsSection);
    const qsizetype last = sectionOffset(archive, PCStackArchive::kUserSnapshotsSection);

    // The photo settings before the summary.
    const QByteArray swapped = archive.left(summary) + archive.mid(photo, last - photo)
                             + archive.mid(summary, photo - summary) + archive.mid(last);
    // The pieces hold the same bytes as before and just two sections trade places, so the order
    // alone causes the refusal.
    EXPECT_EQ(readArchive(dataOf(swapped), kPCStackArchivePartSettings).status, kKXErrBadData);

    // Points at the uncompressed size, behind the name length, the name and the flag. The archive
    // was written compressed, so the compressed size follows 8 bytes later, which the third case
    // uses.
    const qsizetype sizes = photo + 4 + PCStackArchive::kPhotoSettingsSection.size() + 4;
    struct Case {
        const char* what;
        qsizetype offset;
        // Overwrites a whole 8-byte size. The case of (1 << 32) + 8 would shrink to a harmless
        // looking 8 if the reader cut it to 32 bits before checking it.
        quint64 value;
        int status;
    };
    // A summary that is only skipped fails with the stream's own code when it runs past the end.
    const Case cases[] = {
        {"an uncompressed size far beyond what the codes can give", sizes, quint64(1) << 40, kKXErrBadData},
        {"an uncompressed size over 32 bits", sizes, (quint64(1) << 32) + 8, kKXErrBadData},
        {"a compressed size beyond the archive", sizes + 8, quint64(1) << 62, kKXErrBadData},
        {"a summary size beyond the archive", summary + 4 + PCStackArchive::kSummarySection.size() + 4, ~quint64(0),
         kKXErrRead},
    };
    for (const Case& damage : cases) {
        // A fresh copy for each case keeps the damage of one from hiding that of the next.
        QByteArray damaged = archive;
        qToLittleEndian<quint64>(damage.value, damaged.data() + damage.offset);
        EXPECT_EQ(readArchive(dataOf(damaged), kPCStackArchivePartAll).status, damage.status) << damage.what;
    }

    // Photo settings that read as a property list of another kind than a dictionary, stored plain and compressed.
    CFDataRef listBytes = nullptr;
    const CFMutableArrayPtr numbers = CFArray::make({1, 2, 3});
    ASSERT_OK(KXUtilsCreatePropertyListData(numbers.get(), kCFPropertyListBinaryFormat_v1_0, &listBytes));
    const QByteArray list = bytesOf(CFDataPtr::adopt(listBytes));
    const QByteArray name = PCStackArchive::kPhotoSettingsSection.toUtf8();
    // The argument's type decides the width: a quint32 of 1 gives the bytes 01 00 00 00, a quint64
    // gives eight bytes. The casts at the calls are therefore part of the layout.
    const auto number = [](auto value) {
        QByteArray bytes(sizeof(value), '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    for (const bool compress : {false, true}) {
        QByteArray section = number(quint32(name.size())) + name + number(quint32(compress ? 1 : 0));
        if (compress) {
            const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
            ASSERT_OK(KXUtilsLZWCompress(list.constData(), size_t(list.size()), stream.get()));
            const CFDataRef written = KXStreamGetData(stream.get());
            // The stream keeps ownership of its data, so the packed bytes are copied out before
            // the stream goes away at the end of this block.
            const QByteArray packed(reinterpret_cast<const char*>(CFDataGetBytePtr(written)),
                                    qsizetype(CFDataGetLength(written)));
            section += number(quint64(list.size())) + number(quint64(packed.size())) + packed;
        } else {
            // The plain form has a single size, while the compressed one stores the unpacked size
            // and then the packed one.
            section += number(quint64(list.size())) + list;
        }
        const QByteArray notADictionary = archive.left(photo) + section + archive.mid(last);
        EXPECT_EQ(readArchive(dataOf(notADictionary), kPCStackArchivePartAll).status, kKXErrBadData) << compress;
    }

    // The snapshot section's size says only whether it holds a collection: the collection checks its own lengths.
    const qsizetype snapshotSize = last + 4 + PCStackArchive::kUserSnapshotsSection.size() + 4;
    // Neither value is the true size, but both differ from zero, which is what the writer stores
    // when there are no snapshots.
    for (const quint64 size : {quint64(8), quint64(1) << 50}) {
        QByteArray other = archive;
        qToLittleEndian<quint64>(size, other.data() + snapshotSize);
        const ReadBack back = readArchive(dataOf(other), kPCStackArchivePartAll);
        ASSERT_OK(back.status) << size;
        EXPECT_EQ(back.snapshots->count(), 2) << size;
    }
}

TEST(PCStackArchive, DamagedArchivesFail)
{
    // A cut archive fails as damaged data where a size or name is wrong, with the stream's own code where a read runs
    // out of bytes.
    const QByteArray archive = bytesOf(writeArchive(makeDocumentInfo(2), makeSnapshots(2)));
    // Cuts at 0, 7, 14 and so on. Since 7 and 8 share no factor, the cuts fall at changing places
    // within 4-byte and 8-byte fields. The full length is left out because it would read without
    // an error.
    for (qsizetype length = 0; length < archive.size(); length += 7) {
        const ReadBack back = readArchive(dataOf(archive.left(length)), kPCStackArchivePartAll);
        EXPECT_TRUE(back.status == kKXErrBadData || back.status == kKXErrRead)
            << "cut at " << length << ": " << back.status;
    }
    // Flipping the bits of every byte in turn either leaves a readable archive (a value changed) or fails.
    for (qsizetype at = 0; at < archive.size(); ++at) {
        QByteArray flipped = archive;
        // Inverting a byte changes its eight bits, 0x01 to 0xFE for example. The operator yields
        // an int, hence the cast back.
        flipped[at] = char(~flipped[at]);
        const int status = readArchive(dataOf(flipped), kPCStackArchivePartAll).status;
        EXPECT_TRUE(status == kKXNoError || status == kKXErrBadData || status == kKXErrRead)
            << "flipped at " << at << ": " << status;
    }
}

TEST(PCStackArchive, SummaryReadsNothingButItsSection)
{
    QByteArray archive = bytesOf(writeArchive(makeDocumentInfo(1), nullptr));
    // Damage everything behind the summary: the summary still reads.
    const qsizetype photo = sectionOffset(archive, PCStackArchive::kPhotoSettingsSection);
    // The filler is as long as what it replaces, so the archive keeps its length and just the
    // contents behind the summary are lost.
    archive.replace(photo, archive.size() - photo, QByteArray(archive.size() - photo, '\xee'));
    PCStackSettings summary;
    ASSERT_OK(PCStackArchive().createSettingsSummary(dataOf(archive).get(), {}, summary));
    EXPECT_TRUE(summary.develop());
    EXPECT_TRUE(summary.localAdjustmentsMask());
    // Reading the settings has to get through the overwritten section, which proves that the
    // damage is real and that the summary succeeded without touching it.
    EXPECT_NE(readArchive(dataOf(archive), kPCStackArchivePartSettings).status, kKXNoError);
}

TEST(PCStackArchive, RefusesToWriteWithoutSettings)
{
    // A pointer that isn't null to begin with shows that the writer clears its output even when it
    // refuses. It points at nothing, so it must not be followed or released.
    CFDataRef archive = reinterpret_cast<CFDataRef>(1);
    EXPECT_EQ(PCStackArchive().createDocArchive(*makeSettings(), true, nullptr, nullptr, archive), kKXErrNoObject);
    EXPECT_EQ(archive, nullptr);
    // Missing data has its own code, while data that exists but is empty counts as damage in the
    // test of the older form.
    EXPECT_EQ(readArchive(CFDataPtr(), kPCStackArchivePartAll).status, kKXErrNoObject);
}

// A file whose property list is a list, not a dictionary, holds no settings: it is refused as damage, never handed
// out as a dictionary.
TEST(PCStackArchive, APropertyListThatIsNoDictionaryIsDamage)
{
    const CFMutableArrayPtr list = CFArray::make();
    list->append(CFDictionary::make({{CFSTR("class_id"), "pc_stack_ctrlr_doc_id"}}));
    CFDataRef plist = nullptr;
    // Without a magic this takes the path of the older form; the list inside a photo settings
    // section is covered by an earlier test. The dictionary within the list must not be picked out
    // as the document either.
    ASSERT_OK(KXUtilsCreatePropertyListData(list, kCFPropertyListXMLFormat_v1_0, &plist));
    const ReadBack back = readArchive(CFDataPtr::adopt(plist), kPCStackArchivePartAll);
    EXPECT_EQ(back.status, kKXErrBadData);
    EXPECT_FALSE(back.info);
}
