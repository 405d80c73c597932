/*
 * Checks the zip reader and writer against Python's zipfile in both directions, then feeds the
 * reader damaged archives. The expected entries exist twice, as a C++ map and as Python source,
 * and the two have to be changed together. Python writes an archive that readAll walks entry by
 * entry into a map, or our writer makes one that a Python script compares with its own entries.
 */
#include "Platform/Core/KXUnzip.h"
#include "Platform/Core/KXZipArchive.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/TestSupport.h"

#include <random>

namespace {

using Entries = std::map<QString, QByteArray>;

const Entries kEntries {
    {"empty", ""}, {"models/größe.bin", QByteArray("abc").repeated(100000)}, {"stored", "plain text"}};

constexpr char kPythonEntries[] = R"(
import sys, zipfile
entries = {"empty": b"", "models/größe.bin": b"abc" * 100000, "stored": b"plain text"}
)";

class Zip : public testing::Test {
protected:
    void writeWithPython()
    {
        const QString script = QString(kPythonEntries) + R"(
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for name, data in entries.items():
        archive.writestr(name, data, zipfile.ZIP_STORED if name == "stored" else zipfile.ZIP_DEFLATED)
)";
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(runPython(script, {mURL->path()}).exitCode, 0);
    }

    int readAll(Entries& entries)
    {
        KX_TRY(KXUnzipOpen(mUnzip, mURL));
        // Any status other than 0 ends the walk. When a read fails, the entries before it stay in
        // the map, and the damage test looks at them.
        for (int status = KXUnzipSetFirstFileCurrent(mUnzip); status == 0; status = KXUnzipSetNextFileCurrent(mUnzip)) {
            uint64_t size = 0;
            KX_TRY(KXUnzipCurrentFileUncompressedSize(mUnzip, &size));
            QByteArray bytes(qsizetype(size), 0);
            // size goes in as the room in the buffer and comes back as the bytes read, to which
            // the result is cut.
            KX_TRY(KXUnzipReadCurrentFile(mUnzip, bytes.data(), size, &size));
            entries[CFStringToQString(KXAdoptC(KXUnzipGetCurrentFileNameCopy(mUnzip)).get())] = bytes.left(size);
        }
        return kKXNoError;
    }

    // Has to stay first: the two paths below are built from it, and it is destroyed last, after
    // the reader.
    const QTemporaryDir mFolder;
    const CFURLPtr mURL = CFURL::fromPath(mFolder.filePath("archive.zip"));
    const CFURLPtr mTarget = CFURL::fromPath(mFolder.filePath("target"));
    const KXSharedPtrC<__KXUnzip> mUnzip = KXAdoptC(KXUnzipCreate());
};

} // namespace

TEST_F(Zip, WeReadPythons)
{
    writeWithPython();
    Entries entries;
    ASSERT_OK(readAll(entries));
    EXPECT_EQ(entries, kEntries);

    KXUnzipFilePosition position;
    EXPECT_EQ(KXUnzipSetCurrentFilePosition(mUnzip, position), kKXErrNotFound);
    ASSERT_OK(KXUnzipSetFileCurrent(mUnzip, CFSTR("models/größe.bin")));
    ASSERT_OK(KXUnzipGetCurrentFilePosition(mUnzip, &position));
    EXPECT_EQ(KXUnzipSetFileCurrent(mUnzip, CFSTR("STORED")), kKXErrNotFound);
    // Goes back to the big entry by its saved position, after a lookup that failed because names
    // are case-sensitive.
    ASSERT_OK(KXUnzipSetCurrentFilePosition(mUnzip, position));
    ASSERT_OK(KXUnzipExtractCurrentFile(mUnzip, mTarget));
    EXPECT_EQ(readFile(mTarget->path()), kEntries.at("models/größe.bin"));
}

TEST_F(Zip, PythonReadsOurs)
{
    KXZipArchive archive;
    EXPECT_FALSE(archive.openArchive(CFSTR("/no/such/folder/archive.zip"), true));
    writeFile(mURL->path(), "not a zip");
    ASSERT_TRUE(archive.openArchive(CFString::make(mURL->path()).get(), true));
    for (const auto& [name, bytes] : kEntries)
        ASSERT_OK(archive.addToArchive(CFString::make(name).get(), bytes.constData(), bytes.size()));
    // A name already in the archive is refused, and the archive still closes with its three
    // entries intact.
    EXPECT_EQ(archive.addToArchive(CFSTR("stored"), "x", 1), KXZipArchive::kBadEntry);
    ASSERT_OK(archive.closeArchive());

    const ProgramResult result
        = runPython(QString(kPythonEntries)
                        + "archive = zipfile.ZipFile(sys.argv[1])\n"
                          "assert {name: archive.read(name) for name in archive.namelist()} == entries",
                    {mURL->path()});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
}

TEST_F(Zip, ADamagedEntryIsNotExtracted)
{
    writeWithPython();
    // The entry is stored uncompressed, so its text can be found in the file. The length stays the
    // same and only the checksum no longer fits.
    writeFile(mURL->path(), readFile(mURL->path()).replace("plain", "PLAIN"));
    writeFile(mTarget->path(), "old");
    ASSERT_OK(KXUnzipOpen(mUnzip, mURL));
    ASSERT_OK(KXUnzipSetFileCurrent(mUnzip, CFSTR("stored")));
    EXPECT_EQ(KXUnzipExtractCurrentFile(mUnzip, mTarget), kKXErrBadData);
    EXPECT_EQ(readFile(mTarget->path()), "old");
}

TEST_F(Zip, DamageGivesAnErrorAndNeverWrongBytes)
{
    writeWithPython();
    const QByteArray bytes = readFile(mURL->path());
    std::mt19937 random(11);
    for (qsizetype place = 0; place < bytes.size(); ++place) {
        Entries entries;
        writeFile(mURL->path(), bytes.left(place));
        // The directory of a zip file stands at its end, so each shortened copy, even one that
        // lacks a single byte, has to be refused.
        EXPECT_EQ(readAll(entries), kKXErrBadData) << place;

        QByteArray mutated = bytes;
        mutated[place] = char(random());
        writeFile(mURL->path(), mutated);
        // The status is not checked: the new byte may equal the old one or hit a field that does
        // not matter. A damaged name may also give an unknown entry, so only known names are
        // compared.
        readAll(entries);
        for (const auto& [name, contents] : entries) {
            if (kEntries.contains(name))
                EXPECT_EQ(contents, kEntries.at(name)) << place;
        }
    }
}
