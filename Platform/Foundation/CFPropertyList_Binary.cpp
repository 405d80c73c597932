/*
 * Converts property lists to and from the binary encoding. The reader takes the widths and the
 * table's position from the trailer, then follows table indices down from the root, with a Cursor
 * checking bounds and a budget limiting what gets built; one unreadable object makes the whole
 * result null. The writer works in two passes: it first gives every value an index, then writes
 * the objects in that order, noting their offsets for the table that follows. Reader and writer
 * objects keep state that is not reset, so each serves a single document.
 */
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFPropertyListCodecs.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <unordered_map>

// The file is the magic, the objects, a table of their offsets and a trailer, all big-endian. An object starts with a
// marker byte: its kind in the high half, a size in the low half. Containers list their members' table indices.

namespace {

// The two booleans are complete marker bytes. The other values leave the low half zero, to be
// filled with a count or a width.
enum Marker : uint8_t {
    kFalse = 0x08,
    kTrue = 0x09,
    kInteger = 0x10,
    kReal = 0x20,
    kDate = 0x30,
    kData = 0x40,
    kASCIIString = 0x50,
    kUTF16String = 0x60,
    kArray = 0xA0,
    kDictionary = 0xD0,
};

constexpr uint8_t kKindMask = 0xF0;
constexpr uint8_t kSizeMask = 0x0F;
/// In place of a count: an integer object with the count follows.
constexpr uint8_t kCountFollows = 0x0F;
/// Numbers give their width as a power of two.
constexpr uint8_t kEightBytesWide = 3;

// The array's size includes its terminating zero, which is not part of the file.
constexpr uint64_t kMagicSize = sizeof(CFPropertyListCodecs::kBinaryMagic) - 1;
constexpr uint64_t kTrailerSize = 32;
// Six bytes of padding, two of widths and three integers of eight bytes make up the 32.
constexpr uint64_t kTrailerPadding = 6;

/// Reads forward through a run of bytes. Reading past the end gives nothing and marks the cursor as failed.
class Cursor {
public:
    Cursor(QByteArrayView bytes, uint64_t offset)
        : mRest(bytes)
    {
        // Skipping is just a read whose result is dropped, so an offset past the end leaves the
        // cursor failed from the start.
        take(offset);
    }

    bool failed() const { return mFailed; }

    QByteArrayView take(uint64_t count, uint64_t unitSize = 1)
    {
        // Dividing the space left, rather than multiplying the count, keeps a huge count from
        // overflowing. With 10 bytes left and units of 4, a count of 3 fails because 10 / 4 is 2.
        // The unit size must not be zero.
        if (mFailed || count > uint64_t(mRest.size()) / unitSize) {
            mFailed = true;
            return {};
        }
        const QByteArrayView taken = mRest.first(qsizetype(count * unitSize));
        mRest = mRest.sliced(taken.size());
        return taken;
    }

    /// Of a wider integer, the low 64 bits.
    uint64_t readInteger(uint64_t width)
    {
        // The bytes 01 02 give 258. A failed read gives 0, which looks like a real value, so
        // callers have to ask failed() before relying on it.
        uint64_t value = 0;
        for (const char byte : take(width))
            value = value << 8 | uint8_t(byte);
        return value;
    }

    uint64_t readCount(uint8_t marker)
    {
        // Marker 0x53 holds its count, 3. Marker 0x5F followed by 11 01 00 gives 256: 0x11
        // announces an integer of two bytes.
        if ((marker & kSizeMask) != kCountFollows)
            return marker & kSizeMask;

        const uint64_t countMarker = readInteger(1);
        // Only integer markers 0x10 to 0x13, for widths of 1, 2, 4 and 8 bytes, may introduce a
        // count. After any other the cursor has failed, so the next read takes nothing.
        mFailed |= countMarker < kInteger || countMarker > (kInteger | kEightBytesWide);
        return readInteger(uint64_t(1) << (countMarker & kSizeMask));
    }

private:
    QByteArrayView mRest;
    bool mFailed = false;
};

class BinaryReader {
public:
    CFTypePtr readDocument(QByteArrayView bytes)
    {
        const auto size = uint64_t(bytes.size());
        // Without this check the subtraction below could wrap around, since the sizes are
        // unsigned.
        if (size < kMagicSize + kTrailerSize)
            return {};

        Cursor trailer(bytes, size - kTrailerSize + kTrailerPadding);
        mOffsetWidth = trailer.readInteger(1);
        mReferenceWidth = trailer.readInteger(1);
        const uint64_t objectCount = trailer.readInteger(8);
        const uint64_t root = trailer.readInteger(8);
        const uint64_t tableOffset = trailer.readInteger(8);
        // A width of zero would make Cursor::take divide by zero, and one above 8 would not fit
        // the 64-bit values used here.
        if (mOffsetWidth < 1 || mOffsetWidth > 8 || mReferenceWidth < 1 || mReferenceWidth > 8)
            return {};

        // The trailer is cut off so that neither the objects nor the table can reach into it. The
        // object area starts at the first byte of the file, magic included, because offsets count
        // from there.
        Cursor body(bytes.chopped(kTrailerSize), 0);
        mObjects = body.take(tableOffset);
        mOffsets = body.take(objectCount, mOffsetWidth);
        if (body.failed())
            return {};

        // The table was just found to hold this many entries of at least one byte, so a false
        // count cannot ask for more slots than the file has bytes.
        mLeaves.resize(objectCount);
        // A file of 1000 bytes may spend 65536 + 4000 = 69536.
        mBudget = kBaseBudget + kBudgetPerByte * size;
        return readObject(root, 0);
    }

private:
    static constexpr uint64_t kBaseBudget = 1 << 16;
    static constexpr uint64_t kBudgetPerByte = 4;

    bool spend(uint64_t cost)
    {
        // Comparing before subtracting keeps the unsigned budget from wrapping around to a huge
        // one.
        if (cost > mBudget)
            return false;
        mBudget -= cost;
        return true;
    }

    CFTypePtr readObject(uint64_t index, int depth)
    {
        // The cost is charged before the look-up of known leaves, so repeated references to one
        // leaf count as well. The depth limit ends the recursion when a container lists itself.
        if (index >= mLeaves.size() || depth > kCFPropertyListMaxDepth || !spend(1))
            return {};
        if (mLeaves[index])
            return mLeaves[index];

        // The index is below the object count, so this product stays inside the table.
        const uint64_t offset = Cursor(mOffsets, index * mOffsetWidth).readInteger(mOffsetWidth);
        Cursor cursor(mObjects, offset);
        const auto marker = uint8_t(cursor.readInteger(1));
        // An offset below 8 would point into the magic.
        if (cursor.failed() || offset < kMagicSize)
            return {};

        // The cursor is passed by reference, so readCount has already moved it past the count when
        // readArray begins to take the references.
        if ((marker & kKindMask) == kArray)
            return readArray(cursor, cursor.readCount(marker), depth);
        if ((marker & kKindMask) == kDictionary)
            return readDictionary(cursor, cursor.readCount(marker), depth);

        const CFTypePtr leaf = readLeaf(cursor, marker);
        // A leaf cut short by the end of the data may have been built from zeros, so it is
        // dropped. Its slot then stays null and the caller gives up.
        if (!cursor.failed())
            mLeaves[index] = leaf;
        return mLeaves[index];
    }

    CFTypePtr readLeaf(Cursor& cursor, uint8_t marker)
    {
        if (marker == kFalse || marker == kTrue)
            return CFMake(marker == kTrue);

        constexpr uint64_t kWidestInteger = 16;
        // The low half is at most 15, so the shift cannot overflow; a half of 3 means 8 bytes.
        const uint64_t width = uint64_t(1) << (marker & kSizeMask);
        switch (marker & kKindMask) {
        // Narrow integers are not sign-extended: a single byte FF is 255, while eight of them are
        // -1.
        case kInteger: return width <= kWidestInteger ? CFMake(int64_t(cursor.readInteger(width))) : CFTypePtr();
        case kReal:
            if (width == sizeof(float))
                return CFMake(std::bit_cast<float>(uint32_t(cursor.readInteger(width))));
            return width == sizeof(double) ? CFMake(std::bit_cast<double>(cursor.readInteger(width))) : CFTypePtr();
        case kDate:
            if (width != sizeof(double))
                return {};
            return CFDate::make(std::bit_cast<double>(cursor.readInteger(width)));
        case kData:
        case kASCIIString:
        case kUTF16String: return readBytes(cursor, marker);
        default: return {};
        }
    }

    CFTypePtr readBytes(Cursor& cursor, uint8_t marker)
    {
        const uint8_t kind = marker & kKindMask;
        const uint64_t count = cursor.readCount(marker);
        // The count is in code units, so UTF-16 text takes twice as many bytes. The bounds are
        // checked before the budget is charged and before anything is allocated.
        const QByteArrayView bytes = cursor.take(count, kind == kUTF16String ? sizeof(char16_t) : 1);
        if (cursor.failed() || !spend(count))
            return {};

        if (kind == kData)
            return CFData::make(bytes.data(), bytes.size());
        // Latin-1 gives every byte a character, so bytes above 0x7F cannot make the conversion
        // fail.
        if (kind == kASCIIString)
            return CFMake(QString::fromLatin1(bytes));

        QString text(qsizetype(count), Qt::Uninitialized);
        // The text may start at an odd offset; this conversion accepts unaligned input.
        qFromBigEndian<uint16_t>(bytes.data(), text.size(), text.data());
        return CFMake(text);
    }

    CFTypePtr readArray(Cursor& cursor, uint64_t count, int depth)
    {
        // All references are taken in one step, so a count larger than the data is refused before
        // the loop starts, and the reads inside it cannot run out.
        Cursor values(cursor.take(count, mReferenceWidth), 0);
        if (cursor.failed())
            return {};

        CFMutableArrayPtr array = CFArray::make();
        for (uint64_t i = 0; i < count; ++i) {
            const CFTypePtr value = readObject(values.readInteger(mReferenceWidth), depth + 1);
            if (!value)
                return {};
            array->append(value);
        }
        return array;
    }

    CFTypePtr readDictionary(Cursor& cursor, uint64_t count, int depth)
    {
        // All the keys' references come first, then all the values', so two cursors advance side
        // by side.
        Cursor keys(cursor.take(count, mReferenceWidth), 0);
        Cursor values(cursor.take(count, mReferenceWidth), 0);
        if (cursor.failed())
            return {};

        CFMutableDictionaryPtr dictionary = CFDictionary::make();
        for (uint64_t i = 0; i < count; ++i) {
            const CFTypePtr key = readObject(keys.readInteger(mReferenceWidth), depth + 1);
            if (!CFCast<CFString>(key.get()))
                return {};
            const CFTypePtr value = readObject(values.readInteger(mReferenceWidth), depth + 1);
            if (!value)
                return {};
            dictionary->set(CFCast<CFString>(key.get()), value);
        }
        return dictionary;
    }

    QByteArrayView mObjects;
    QByteArrayView mOffsets;
    uint64_t mOffsetWidth = 0;
    uint64_t mReferenceWidth = 0;
    /// Leaves are parsed once. A container is built anew for each use, so that changing one changes no other.
    std::vector<CFTypePtr> mLeaves;
    /// Objects and bytes that may still be made: a small file whose containers list each other many times over, or
    /// whose objects overlap, would otherwise fill the memory.
    uint64_t mBudget = 0;
};

// Rounds the bytes needed up to 1, 2, 4 or 8. 255 has 8 bits and gives 1; 256 has 9 bits and gives
// 2; 65536 needs 3 bytes and gives 4; 0 gives 1, as bit_ceil(0) is 1.
int widthFor(uint64_t value)
{
    return int(std::bit_ceil((unsigned(std::bit_width(value)) + 7) / 8));
}

class BinaryWriter {
public:
    CFDataPtr writeDocument(CFTypeRef list)
    {
        if (!collect(list, 0))
            return {};

        // The number of objects is above every index, so its width fits them all. It must be known
        // before the first container is written.
        mReferenceWidth = widthFor(mObjects.size());
        mBytes = CFPropertyListCodecs::kBinaryMagic;
        std::vector<uint64_t> offsets;
        for (const Object& object : mObjects) {
            // Noted before the object is written. The magic is already there, so the first offset
            // is 8.
            offsets.push_back(uint64_t(mBytes.size()));
            if (!writeObject(object))
                return {};
        }

        // The table lies behind every object, so a width that fits its offset fits all the others.
        const auto tableOffset = uint64_t(mBytes.size());
        const int offsetWidth = widthFor(tableOffset);
        for (const uint64_t offset : offsets)
            writeInteger(offset, offsetWidth);

        // collect() numbers a value before its members, which puts the root first.
        constexpr uint64_t kRootIndex = 0;
        writeInteger(0, kTrailerPadding);
        writeInteger(uint64_t(offsetWidth), 1);
        writeInteger(uint64_t(mReferenceWidth), 1);
        writeInteger(mObjects.size(), 8);
        writeInteger(kRootIndex, 8);
        writeInteger(tableOffset, 8);
        return CFData::make(mBytes);
    }

private:
    struct Object {
        // Borrowed, as are the views in mStrings: the list must stay alive and unchanged until the
        // document is written.
        CFTypeRef value;
        std::vector<uint64_t> members;
    };

    /// A dictionary's members are its keys followed by its values.
    static std::vector<CFTypeRef> membersOf(CFTypeRef value)
    {
        std::vector<CFTypeRef> members;
        if (const CFArrayRef array = CFCast<CFArray>(value)) {
            for (const CFTypePtr& member : *array)
                members.push_back(member.get());
        } else if (const CFDictionaryRef dictionary = CFCast<CFDictionary>(value)) {
            const std::vector<CFStringRef> keys = CFPropertyListCodecs::sortedKeys(*dictionary);
            members.assign(keys.begin(), keys.end());
            for (const CFStringRef key : keys)
                members.push_back(dictionary->value(key));
        }
        return members;
    }

    /// Gives the value and everything in it a place in the table, and returns the value's. Equal strings share one.
    std::optional<uint64_t> collect(CFTypeRef value, int depth)
    {
        if (depth > kCFPropertyListMaxDepth)
            return std::nullopt;

        const uint64_t index = mObjects.size();
        if (const CFStringRef string = CFCast<CFString>(value)) {
            // For an array of "a", "b" and "a", the array gets index 0 and the strings 1 and 2,
            // and its members are 1, 2, 1. Containers and other leaves get a new entry at each
            // use.
            const auto [known, isNew] = mStrings.try_emplace(string->characters(), index);
            if (!isNew)
                return known->second;
        }

        mObjects.push_back({value, {}});
        for (const CFTypeRef member : membersOf(value)) {
            const std::optional<uint64_t> memberIndex = collect(member, depth + 1);
            if (!memberIndex)
                return std::nullopt;
            // The entry is looked up by index again because the recursive call may have grown the
            // vector and moved its elements.
            mObjects[index].members.push_back(*memberIndex);
        }
        return index;
    }

    bool writeObject(const Object& object)
    {
        const CFTypeRef value = object.value;
        switch (CFGetTypeID(value)) {
        case CFTypeID::Boolean: writeInteger(CFCast<CFBoolean>(value)->value() ? kTrue : kFalse, 1); break;
        case CFTypeID::Number:
            if (const CFNumberRef number = CFCast<CFNumber>(value); number->isReal())
                writeDouble(kReal, number->toReal());
            else
                writeIntegerObject(uint64_t(number->toInteger()));
            break;
        case CFTypeID::Date: writeDouble(kDate, CFCast<CFDate>(value)->absoluteTime()); break;
        case CFTypeID::Data:
            writeCount(kData, uint64_t(CFCast<CFData>(value)->length()));
            mBytes.append(CFCast<CFData>(value)->toQByteArray());
            break;
        case CFTypeID::String: writeString(CFCast<CFString>(value)->characters()); break;
        case CFTypeID::Array: writeCount(kArray, object.members.size()); break;
        // Members hold keys and values, but the format counts pairs.
        case CFTypeID::Dictionary: writeCount(kDictionary, object.members.size() / 2); break;
        default: return false;
        }
        // Leaves have no members, so this adds bytes only after a container's count.
        for (const uint64_t member : object.members)
            writeInteger(member, mReferenceWidth);
        return true;
    }

    void writeInteger(uint64_t value, int width)
    {
        // The highest byte goes first: 0x1234 in two bytes is written as 12 34.
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            mBytes.append(char(value >> shift));
    }

    /// Integers of fewer than eight bytes are unsigned, so a negative one takes all eight.
    void writeIntegerObject(uint64_t value)
    {
        const int width = widthFor(value);
        // The marker stores the width's logarithm: 200 becomes 10 C8, and 65536 becomes 12 00 01
        // 00 00.
        writeInteger(kInteger + unsigned(std::countr_zero(unsigned(width))), 1);
        writeInteger(value, width);
    }

    void writeDouble(uint8_t kind, double value)
    {
        writeInteger(kind | kEightBytesWide, 1);
        writeInteger(std::bit_cast<uint64_t>(value), sizeof(double));
    }

    void writeCount(uint8_t kind, uint64_t count)
    {
        // A count of 14 fits in the marker. 15 is itself the sign that a count follows, so it is
        // written as 0F in the low half and then 10 0F.
        writeInteger(kind | std::min<uint64_t>(count, kCountFollows), 1);
        if (count >= kCountFollows)
            writeIntegerObject(count);
    }

    void writeString(std::u16string_view text)
    {
        // One unit outside ASCII makes the whole string UTF-16. The count is in units either way,
        // and empty text counts as ASCII.
        const bool isASCII = std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
        writeCount(isASCII ? kASCIIString : kUTF16String, text.size());
        for (const char16_t unit : text)
            writeInteger(unit, isASCII ? 1 : 2);
    }

    std::vector<Object> mObjects;
    std::unordered_map<std::u16string_view, uint64_t> mStrings;
    int mReferenceWidth = 0;
    QByteArray mBytes;
};

} // namespace

CFTypePtr CFPropertyListCodecs::readBinary(QByteArrayView bytes)
{
    return BinaryReader().readDocument(bytes);
}

CFDataPtr CFPropertyListCodecs::writeBinary(CFTypeRef list)
{
    return BinaryWriter().writeDocument(list);
}
