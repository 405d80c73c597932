/*
 * Splices an XMP packet into a HEIF file held in memory. HostHeifSetXmp() lists the boxes at the
 * top level and inside the item box, and parses the location, info and reference tables through
 * the bounds-checked Reader. It then edits the parsed location table and rebuilds the item box
 * with put(), box() and fullBox(). The box is built once to learn how much it grows and again with
 * the moved offsets. `file` is assigned at the very end, so every earlier false return leaves it
 * unchanged.
 */
#include "Host/Sync/HostHeifMetadata.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Both recognizes a packet that the file has and labels a new one.
constexpr char kXmpContentType[] = "application/rdf+xml";

/// Big-endian numbers and texts of a span of a file, each read refused past the span's end.
class Reader {
public:
    Reader(const QByteArray& data, qsizetype begin, qsizetype end)
        : mData(data)
        , mAt(begin)
        , mEnd(std::min(end, data.size()))
    {
    }

    // A width of 0 reads nothing and gives 0 without failing, which is how the location table's
    // absent fields are read. A failed read leaves the position alone and clears mOk for good, so
    // a caller can make several reads and test ok() once. The bytes 01 02 at width 2 give 258.
    quint64 number(int width)
    {
        quint64 value = 0;
        if (width < 0 || width > 8 || mEnd - mAt < width) {
            mOk = false;
            return 0;
        }
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(mData[mAt + i]);
        mAt += width;
        return value;
    }
    QByteArray bytes(int count)
    {
        if (mEnd - mAt < count) {
            mOk = false;
            return {};
        }
        const QByteArray read = mData.mid(mAt, count);
        mAt += count;
        return read;
    }
    /// A text that ends with a NUL, without it.
    QByteArray text()
    {
        // The search runs through the whole file, so a NUL found past the span's end is refused as
        // well.
        const qsizetype nul = mData.indexOf('\0', mAt);
        if (nul < 0 || nul >= mEnd) {
            mOk = false;
            return {};
        }
        const QByteArray read = mData.mid(mAt, nul - mAt);
        mAt = nul + 1;
        return read;
    }
    qsizetype at() const { return mAt; }
    bool ok() const { return mOk; }
    bool atEnd() const { return mAt == mEnd; }

private:
    // A reference: the array has to outlive the reader and stay unchanged while it reads.
    const QByteArray& mData;
    qsizetype mAt;
    qsizetype mEnd;
    bool mOk = true;
};

// Whether put() can write the value without losing high bytes: 65535 fits a width of 2, 65536
// doesn't. At width 0 the value 0 alone fits, so an absent field can't swallow a number. Width 8
// is answered first because shifting a 64-bit value by 64 is undefined.
bool fits(quint64 value, int width)
{
    return width >= 8 || (value >> (8 * width)) == 0;
}

// Writes the highest byte first, so 258 at width 2 becomes 01 02. Width 0 writes nothing.
void put(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xff);
}

// A box's place in the file, as offsets from the file's start; `end` is one past its last byte.
// The header is 8 bytes, or 16 with a 64-bit size.
struct Box {
    qsizetype start = 0;
    qsizetype header = 0;
    qsizetype end = 0;
    QByteArray type;
    qsizetype content() const { return start + header; }
};

/// The boxes that fill the span from `begin` to `end` exactly. A box that runs to the end of the file (size 0) is not
/// taken: nothing could follow it.
bool readBoxes(const QByteArray& data, qsizetype begin, qsizetype end, std::vector<Box>& boxes)
{
    for (qsizetype at = begin; at < end;) {
        Reader in(data, at, end);
        quint64 size = in.number(4);
        const QByteArray type = in.bytes(4);
        qsizetype header = 8;
        // A size of 1 says that the real size follows the type as a 64-bit number.
        if (size == 1) {
            size = in.number(8);
            header = 16;
        }
        // A size below the header's would let the loop stand still or step into the header; one
        // beyond the span would reach into foreign bytes.
        if (!in.ok() || size < quint64(header) || size > quint64(end - at))
            return false;
        boxes.push_back({at, header, at + qsizetype(size), type});
        at += qsizetype(size);
    }
    return true;
}

// The first box of the type, or null. The pointer goes into `boxes`, which must not change while
// it is in use.
const Box* find(const std::vector<Box>& boxes, const char* type)
{
    const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const Box& box) { return box.type == type; });
    return found == boxes.end() ? nullptr : &*found;
}

QByteArray box(const char* type, const QByteArray& content)
{
    QByteArray out;
    put(out, quint64(8 + content.size()), 4);
    out += type;
    return out + content;
}

// A box whose content starts with a version byte and three flag bytes, here zero: 12 bytes more
// than `content`.
QByteArray fullBox(const char* type, int version, const QByteArray& content)
{
    QByteArray body;
    put(body, quint64(version), 1);
    put(body, 0, 3);
    return box(type, body + content);
}

// One run of an item's bytes; the location's base is added to `offset`.
struct Extent {
    quint64 index = 0;
    quint64 offset = 0;
    quint64 length = 0;
};

struct Location {
    quint64 id = 0;
    quint64 method = 0; ///< 0: offsets in the file; 1: in the item data box; 2: in another item.
    // 0 means this file; another value names an outside source, whose offsets don't move with this
    // file.
    quint64 reference = 0;
    quint64 base = 0;
    std::vector<Extent> extents;
};

/// The item location table.
struct Locations {
    int version = 0;
    int offsetSize = 0;
    int lengthSize = 0;
    int baseSize = 0;
    int indexSize = 0;
    std::vector<Location> items;

    bool read(const QByteArray& data, const Box& table)
    {
        Reader in(data, table.content(), table.end);
        version = int(in.number(1));
        in.number(3);
        const quint64 sizes = in.number(1);
        const quint64 more = in.number(1);
        // Each byte packs two field widths: 0x44 gives 4-byte offsets and 4-byte lengths.
        offsetSize = int(sizes >> 4);
        lengthSize = int(sizes & 15);
        baseSize = int(more >> 4);
        // Version 0 has no extent index, so these four bits are ignored there.
        indexSize = version >= 1 ? int(more & 15) : 0;
        if (!in.ok() || version > 2)
            return false;
        for (const int width : {offsetSize, lengthSize, baseSize, indexSize})
            if (width != 0 && width != 4 && width != 8)
                return false;
        const quint64 count = in.number(version < 2 ? 2 : 4);
        for (quint64 i = 0; i < count && in.ok(); ++i) {
            Location item;
            item.id = in.number(version < 2 ? 2 : 4);
            if (version >= 1)
                item.method = in.number(2) & 15;
            item.reference = in.number(2);
            item.base = in.number(baseSize);
            const quint64 extents = in.number(2);
            // Testing ok() in both loops stops at the first failed read, so a damaged count
            // doesn't fill the table with empty entries.
            for (quint64 e = 0; e < extents && in.ok(); ++e) {
                Extent extent;
                extent.index = version >= 1 ? in.number(indexSize) : 0;
                extent.offset = in.number(offsetSize);
                extent.length = in.number(lengthSize);
                item.extents.push_back(extent);
            }
            items.push_back(std::move(item));
        }
        // Bytes left over would be lost when the table is written again, so such a table is
        // refused.
        return in.ok() && in.atEnd();
    }

    /// The table as a box; false where a value doesn't fit its field.
    bool write(QByteArray& out) const
    {
        const int idSize = version < 2 ? 2 : 4;
        QByteArray content;
        put(content, quint64(offsetSize << 4 | lengthSize), 1);
        put(content, quint64(baseSize << 4 | indexSize), 1);
        if (!fits(items.size(), idSize))
            return false;
        put(content, items.size(), idSize);
        for (const Location& item : items) {
            if (!fits(item.id, idSize) || !fits(item.base, baseSize) || item.extents.size() > 0xffff)
                return false;
            put(content, item.id, idSize);
            if (version >= 1)
                put(content, item.method, 2);
            put(content, item.reference, 2);
            put(content, item.base, baseSize);
            put(content, item.extents.size(), 2);
            for (const Extent& extent : item.extents) {
                // An offset that has moved past what its field holds, such as beyond 0xffffffff in
                // 4 bytes, ends the edit here.
                if (!fits(extent.offset, offsetSize) || !fits(extent.length, lengthSize))
                    return false;
                if (version >= 1)
                    put(content, extent.index, indexSize);
                put(content, extent.offset, offsetSize);
                put(content, extent.length, lengthSize);
            }
        }
        out = fullBox("iloc", version, content);
        return true;
    }
};

} // namespace

bool HostHeifSetXmp(QByteArray& file, const QByteArray& xmp)
{
    std::vector<Box> top;
    if (xmp.isEmpty() || !readBoxes(file, 0, file.size(), top))
        return false;
    const Box* meta = find(top, "meta");
    std::vector<Box> children;
    // The item box's children start after its 4 bytes of version and flags.
    if (!meta || meta->header != 8 || !readBoxes(file, meta->content() + 4, meta->end, children))
        return false;
    const Box* primaryBox = find(children, "pitm");
    const Box* infoBox = find(children, "iinf");
    const Box* locationBox = find(children, "iloc");
    const Box* referenceBox = find(children, "iref");
    // The reference box may be absent, but one that is there must hold its version and flags,
    // which are read further down without a Reader.
    if (!primaryBox || !infoBox || !locationBox || (referenceBox && referenceBox->end - referenceBox->content() < 4))
        return false;

    Reader primaryIn(file, primaryBox->content(), primaryBox->end);
    const quint64 primaryVersion = primaryIn.number(1);
    primaryIn.number(3);
    const quint64 primary = primaryIn.number(primaryVersion == 0 ? 2 : 4);
    // Without offset and length fields the table couldn't say where the packet lies.
    Locations locations;
    if (!primaryIn.ok() || !locations.read(file, *locationBox) || locations.offsetSize == 0
        || locations.lengthSize == 0)
        return false;

    // The items that the file names: the largest ID, and the XMP block that it may have.
    Reader infoIn(file, infoBox->content(), infoBox->end);
    const int infoVersion = int(infoIn.number(1));
    infoIn.number(3);
    const int countSize = infoVersion == 0 ? 2 : 4;
    const quint64 infoCount = infoIn.number(countSize);
    std::vector<Box> entries;
    if (!infoIn.ok() || !readBoxes(file, infoIn.at(), infoBox->end, entries) || entries.size() != infoCount)
        return false;
    quint64 largest = 0;
    std::optional<quint64> existing;
    for (const Box& entry : entries) {
        Reader in(file, entry.content(), entry.end);
        const quint64 version = in.number(1);
        in.number(3);
        // Entries from version 2 on carry the item type that is read below; older ones are
        // refused.
        if (entry.type != "infe" || version < 2)
            return false;
        const quint64 id = in.number(version == 2 ? 2 : 4);
        in.number(2);
        const QByteArray itemType = in.bytes(4);
        if (!in.ok())
            return false;
        largest = std::max(largest, id);
        if (itemType == "mime") {
            in.text();
            // An entry whose texts can't be read isn't taken for the XMP block, but its ID still
            // counts towards the largest.
            if (const QByteArray contentType = in.text(); in.ok() && contentType == kXmpContentType)
                existing = id;
        }
    }
    const quint64 id = existing.value_or(largest + 1);
    // A new item is named in the tables' narrowest forms.
    if (!existing && (id > 0xffff || !fits(infoCount + 1, countSize)))
        return false;

    // The packet's place in the table: the item that the file had, or a new one.
    const auto packet = std::find_if(locations.items.begin(), locations.items.end(),
                                     [&](const Location& item) { return item.id == id; });
    // Kept as an index, because push_back() may move the items and leave the iterator invalid.
    const size_t packetIndex
        = packet == locations.items.end() ? locations.items.size() : size_t(packet - locations.items.begin());
    if (packetIndex == locations.items.size())
        locations.items.push_back({});
    // One extent at offset 0 for now; the real offset is known once the box's growth is. A
    // replaced packet's old bytes stay in the file, but this item no longer points at them.
    locations.items[packetIndex] = {id, 0, 0, 0, {{0, 0, quint64(xmp.size())}}};

    QByteArray info;
    QByteArray references;
    // A packet that is replaced keeps its ID, so its info entry and references are still right and
    // only the location table changes.
    if (!existing) {
        QByteArray entry;
        put(entry, id, 2);
        put(entry, 0, 2);
        // The first NUL ends an empty item name, the second the content type.
        entry += QByteArray("mime") + '\0' + kXmpContentType + '\0';
        QByteArray content;
        put(content, infoCount + 1, countSize);
        info = fullBox("iinf", infoVersion,
                       content + file.mid(infoIn.at(), infoBox->end - infoIn.at()) + fullBox("infe", 2, entry));
        // The packet describes the primary picture.
        const int referenceVersion = referenceBox ? int(quint8(file[referenceBox->content()])) : 0;
        // References already held fix the width of the IDs, so a primary ID above 65535 can't go
        // into a version 0 box.
        const int idSize = referenceVersion == 0 ? 2 : 4;
        if (!fits(primary, idSize))
            return false;
        QByteArray describes;
        put(describes, id, idSize);
        put(describes, 1, 2);
        put(describes, primary, idSize);
        // The old version and flags are cut off, since fullBox() writes them again.
        const QByteArray held
            = referenceBox ? file.mid(referenceBox->content() + 4, referenceBox->end - referenceBox->content() - 4)
                           : QByteArray();
        references = fullBox("iref", referenceVersion, held + box("cdsc", describes));
    }

    // The item box, laid out twice: its size, and so how far what follows it moves, doesn't depend on the offsets.
    const auto layOut = [&](QByteArray& content) {
        QByteArray table;
        if (!locations.write(table))
            return false;
        content = file.mid(meta->content(), 4);
        for (const Box& child : children) {
            // Compared by address, so just the boxes that were parsed are exchanged and the others
            // are copied byte for byte, in their order.
            if (&child == locationBox)
                content += table;
            else if (&child == infoBox && !existing)
                content += info;
            else if (&child == referenceBox && !existing)
                content += references;
            else
                content += file.mid(child.start, child.end - child.start);
        }
        if (!existing && !referenceBox)
            content += references;
        return true;
    };
    QByteArray content;
    if (!layOut(content))
        return false;
    // With 4-byte offsets and lengths, no base or index and a version 1 table, a new packet adds
    // 16 bytes of location, 41 of info and 14 to a version 0 reference box: 71. Replacing a packet
    // of several extents can make this negative; the unsigned additions below then wrap round and
    // subtract.
    const qint64 grown = qint64(8 + content.size()) - qint64(meta->end - meta->start);
    const quint64 metaEnd = quint64(meta->end);
    for (size_t index = 0; index < locations.items.size(); ++index) {
        Location& item = locations.items[index];
        // The packet gets its offset after the loop. Offsets inside the item data box or another
        // item don't depend on where the item box ends.
        if (index == packetIndex || item.method != 0 || item.reference != 0)
            continue;
        // Moving the base moves all its extents, so they are left alone: with the old end at 4000
        // and a growth of 71, base 5000 becomes 5071. With base 0, an extent at 5000 moves by
        // itself, and one at 3000 stays.
        if (item.base >= metaEnd) {
            item.base += quint64(grown);
            continue;
        }
        for (Extent& extent : item.extents)
            if (item.base + extent.offset >= metaEnd)
                extent.offset += quint64(grown);
    }
    // The packet goes in a data box of its own at the end of the file.
    locations.items[packetIndex].extents.front().offset = quint64(file.size() + grown + 8);
    // The same layout with the final offsets; it fails if one has outgrown its field.
    if (!layOut(content))
        return false;
    // For a file of 100000 bytes that grows by 71, the new data box starts at 100071 and the
    // packet, after the 8-byte header, at 100079, as its extent says.
    file = file.left(meta->start) + box("meta", content) + file.mid(meta->end) + box("mdat", xmp);
    return true;
}
