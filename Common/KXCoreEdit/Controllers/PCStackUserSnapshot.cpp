/*
 * Stores one named edit state and converts it to and from a stream. Writing puts out a magic text
 * and a version, then a binary property list with the name, the flags and the data. Reading looks
 * for the magic first and goes on to readBinary, or rewinds and hands the stream to readOlderForm.
 * Both readers set the name before they call setOriginal, because that call replaces the name of
 * an original snapshot.
 */
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshot.h"

#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QDateTime>
#include <QLocale>

#include <cstring>

namespace {

constexpr char kMagic[] = "Vyn_BINARY_PLIST";
// sizeof counts the closing zero, which isn't written: 17 bytes in memory give 16 in the stream.
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
constexpr uint32_t kVersion = 1;

constexpr CFStringRef kKeyName = CFSTR("name");
constexpr CFStringRef kKeyOriginal = CFSTR("original");
constexpr CFStringRef kKeyData = CFSTR("data");
constexpr CFStringRef kKeyAutoSave = CFSTR("auto_save");

const QString kOriginalName = QStringLiteral("Original");

} // namespace

PCStackUserSnapshot::PCStackUserSnapshot(CFDataRef data, const QString& name, bool original)
    : mData(CFDataPtr::retain(data))
    , mName(name)
    , mOriginal(original)
{
    if (mOriginal)
        mName = kOriginalName;
}

void PCStackUserSnapshot::setData(CFDataRef data)
{
    mData = CFDataPtr::retain(data);
}

QString PCStackUserSnapshot::name() const
{
    return mOriginal ? kOriginalName : mName;
}

void PCStackUserSnapshot::setOriginal(bool original)
{
    mOriginal = original;
    // The earlier name is lost here: clearing the flag later leaves "Original" as an ordinary name
    // until setName changes it.
    if (mOriginal)
        mName = kOriginalName;
}

bool PCStackUserSnapshot::dataEqual(const PCStackUserSnapshot* other) const
{
    return other && CFEqual(mData.get(), other->mData.get());
}

int PCStackUserSnapshot::createCopy(PCStackUserSnapshot*& copy) const
{
    copy = nullptr;
    PCStackUserSnapshotPtr made = KXMakeShared<PCStackUserSnapshot>(*this);
    // Detaching passes the only reference to the caller, who must adopt or release it.
    copy = made.detach();
    return kKXNoError;
}

QString PCStackUserSnapshot::createSnapshotName()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In Qt time formats "t" stands for the time zone, so "h:mm:ss AP t" becomes "h:mm:ss AP".
    timeFormat.remove(QStringLiteral(" t"), Qt::CaseSensitive);
    return QStringLiteral("%1 %2").arg(locale.toString(now.date(), QLocale::ShortFormat),
                                       locale.toString(now.time(), timeFormat));
}

int PCStackUserSnapshot::writeHeader(__KXStream* stream)
{
    KX_TRY(KXStreamWrite(stream, kMagic, kMagicLength));
    return KX_LOGGED(KXStreamWriteUInt32(stream, kVersion));
}

int PCStackUserSnapshot::readHeader(__KXStream* stream, bool& isBinary, unsigned& version)
{
    // Without the magic the call still succeeds, with isBinary false and the stream already past
    // the bytes it examined; the caller has to move it back.
    isBinary = false;
    version = 0;
    char magic[kMagicLength] {};
    KX_TRY(KXStreamRead(stream, magic, kMagicLength));
    // The text ends at its first zero byte; only the whole magic marks the binary form.
    if (strnlen(magic, kMagicLength) != kMagicLength || std::memcmp(magic, kMagic, kMagicLength) != 0)
        return kKXNoError;
    isBinary = true;
    uint32_t stored = 0;
    KX_TRY(KXStreamReadUInt32(stream, &stored));
    version = stored;
    return kKXNoError;
}

int PCStackUserSnapshot::write(__KXStream* stream) const
{
    KX_TRY(writeHeader(stream));
    const CFMutableDictionaryPtr record = CFDictionary::make();
    record->set(kKeyName, KXQtStringUtils::createCFStringSharedFromQString(name()));
    record->set(kKeyOriginal, mOriginal);
    if (!mOriginal) {
        // Only the original may lack data, and its record has no data key; any other snapshot
        // without data fails here.
        KX_REQUIRE(mData, kKXErrNoObject);
        record->set(kKeyData, mData);
    }
    record->set(kKeyAutoSave, mAutoSave);
    return KX_LOGGED(KXStreamWritePropertyList(stream, record.get(), kCFPropertyListBinaryFormat_v1_0));
}

int PCStackUserSnapshot::read(__KXStream* stream)
{
    uint64_t start = 0;
    // The start is kept because the older record has no magic: the bytes consumed by the header
    // check are its first fields and must be read again.
    KX_TRY(KXStreamGetPos2(stream, &start));
    bool isBinary = false;
    unsigned version = 0;
    KX_TRY(readHeader(stream, isBinary, version));
    if (isBinary)
        return KX_LOGGED(readBinary(stream));
    KX_TRY(KXStreamSetPos2(stream, start));
    return KX_LOGGED(readOlderForm(stream));
}

int PCStackUserSnapshot::readBinary(__KXStream* stream)
{
    CFPropertyListRef list = nullptr;
    KX_TRY(KXStreamReadPropertyListCopy(stream, kCFPropertyListImmutable, &list));
    // The list arrives with a reference that this pointer now owns. The record and the values
    // taken from it are borrowed, so they are valid only while it lives; setData retains the data
    // before that ends.
    const CFTypePtr held = CFTypePtr::adopt(list);
    const CFDictionaryRef record = CFCast<CFDictionary>(held.get());
    // A list whose root isn't a dictionary is refused before any member has changed.
    KX_REQUIRE(record, kKXErrBadData);

    const bool original = KXUtilsCFDictionaryGetValueBool(record, kKeyOriginal);
    const CFDataRef data = CFCast<CFData>(CFDictionaryGetValue(record, kKeyData));
    mName = KXQtStringUtils::createQStringFromCFStringRef(KXUtilsCFDictionaryGetValueCFStringRef(record, kKeyName));
    setOriginal(original);
    mAutoSave = KXUtilsCFDictionaryGetValueBool(record, kKeyAutoSave);
    setData(data);
    return kKXNoError;
}

int PCStackUserSnapshot::readOlderForm(__KXStream* stream)
{
    // The fields come in a fixed order: flag, name, data block. They are read into locals first,
    // so a failure part-way leaves the snapshot as it was.
    uint32_t original = 0;
    KX_TRY(KXStreamReadUInt32(stream, &original));
    QString name;
    KX_TRY(KXQtStringUtils::readUTF8String(stream, name));
    CFDataRef data = nullptr;
    KX_TRY(KXStreamReadBlockCopy(stream, &data));
    mData = CFDataPtr::adopt(data);
    mName = name;
    // Only the exact value 1 marks the original; 0 or 2 gives an ordinary snapshot.
    setOriginal(original == 1);
    return kKXNoError;
}
