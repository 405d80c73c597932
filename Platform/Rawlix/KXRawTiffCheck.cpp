#include "Platform/Rawlix/KXRawTiffCheck.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <set>

namespace {

constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagExifIFD = 34665;
constexpr uint16_t kTagCFARepeatPatternDim = 33421;
constexpr uint16_t kTagCFAPattern = 33422;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIFD = 13;
constexpr uint32_t kXTransSites = 36;
constexpr uint16_t kXTransRepeat = 6;
constexpr size_t kEntryBytes = 12;
/// Enough for every camera's files, many times over. A file with more directories, or whose entries point at
/// directories more often than this, is refused: its walk would cost time out of all proportion to its size.
constexpr size_t kMostDirectories = 256;
constexpr size_t kMostDirectoryOffsets = 4096;
constexpr size_t kMostEntries = 1 << 18;
/// The bytes of a value of each TIFF type (1 to 13); LibRaw reads any other type as one of a byte.
constexpr uint8_t kTypeBytes[] {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
/// LibRaw reads a maker's or model's name from where its entry points up to a zero or this many bytes, whatever
/// the entry's count says.
constexpr size_t kNameBytes = 64;
/// LibRaw's naming of a Hasselblad model appends to a buffer of its own that a model name this long overflows. The
/// cameras' own names are less than half as long.
constexpr size_t kLongestHasselbladModel = 48;

class TiffWalk {
public:
    explicit TiffWalk(std::span<const uint8_t> file)
        : mFile(file)
    {
    }

    bool sound()
    {
        if (mFile.size() < 8 || !(isOrder("II") || isOrder("MM")))
            return true;
        // LibRaw reads the directories of any file that starts with a byte order, whatever number follows it.
        mBigEndian = isOrder("MM");
        return chain(u32(4)) && !mTooLong && namesAreSound();
    }

private:
    bool isOrder(const char* mark) const { return mFile[0] == uint8_t(mark[0]) && mFile[1] == uint8_t(mark[1]); }

    bool inside(uint64_t offset, uint64_t count) const
    {
        return offset <= mFile.size() && count <= mFile.size() - offset;
    }

    uint16_t u16(uint64_t offset) const
    {
        if (!inside(offset, 2))
            return 0;
        return mBigEndian ? qFromBigEndian<uint16_t>(mFile.data() + offset)
                          : qFromLittleEndian<uint16_t>(mFile.data() + offset);
    }

    uint32_t u32(uint64_t offset) const
    {
        if (!inside(offset, 4))
            return 0;
        return mBigEndian ? qFromBigEndian<uint32_t>(mFile.data() + offset)
                          : qFromLittleEndian<uint32_t>(mFile.data() + offset);
    }

    /// The name as LibRaw reads it, whatever the entry's type: from the value (in the entry when it fits there) to a
    /// zero, within its buffer.
    QByteArray nameAt(uint64_t entry) const
    {
        const uint16_t type = u16(entry + 2);
        const uint64_t bytes = uint64_t(u32(entry + 4)) * kTypeBytes[type < std::size(kTypeBytes) ? type : 0];
        const uint64_t start = bytes <= 4 ? entry + 8 : u32(entry + 8);
        if (start >= mFile.size())
            return {};
        const size_t most = std::min<uint64_t>(kNameBytes, mFile.size() - start);
        const auto* begin = reinterpret_cast<const char*>(mFile.data() + start);
        return QByteArray(begin, qsizetype(std::find(begin, begin + most, '\0') - begin));
    }

    bool namesAreSound() const { return !(mNamesHasselblad && mLongestModel >= kLongestHasselbladModel); }

    bool chain(uint32_t offset)
    {
        while (offset != 0 && !mTooLong) {
            if (++mOffsetsFollowed > kMostDirectoryOffsets || mSeen.size() >= kMostDirectories) {
                mTooLong = true;
                return true;
            }
            if (!mSeen.insert(offset).second || !inside(offset, 2))
                return true;
            // LibRaw reads the entries of a directory that the file cuts short too, as far as they go.
            const uint16_t count = u16(offset);
            const auto present = uint16_t(std::min<uint64_t>(count, (mFile.size() - offset - 2) / kEntryBytes));
            mEntriesRead += present;
            if (mEntriesRead > kMostEntries) {
                mTooLong = true;
                return true;
            }
            if (!directory(offset + 2, present))
                return false;
            offset = present == count ? u32(offset + 2 + uint64_t(count) * kEntryBytes) : 0;
        }
        return true;
    }

    /// Entries are read in their order, as LibRaw does: a pattern is taken for an X-Trans one by the repeat before it.
    bool directory(uint64_t entries, uint16_t count)
    {
        bool repeatIsXTrans = false;
        for (uint16_t index = 0; index < count && !mTooLong; ++index) {
            const uint64_t entry = entries + uint64_t(index) * kEntryBytes;
            const uint16_t tag = u16(entry);
            const uint16_t type = u16(entry + 2);
            const uint32_t values = u32(entry + 4);
            if (tag == kTagMake || tag == kTagModel) {
                const QByteArray name = nameAt(entry).toLower();
                mNamesHasselblad = mNamesHasselblad || name.contains("hasselblad");
                if (tag == kTagModel)
                    mLongestModel = std::max(mLongestModel, size_t(name.size()));
            }
            if (tag == kTagCFARepeatPatternDim)
                repeatIsXTrans = type == kTypeShort && values == 2 && u16(entry + 8) == kXTransRepeat
                              && u16(entry + 10) == kXTransRepeat;
            // Its sites lie where the entry points, and must be there.
            if (tag == kTagCFAPattern && values == kXTransSites
                && !(repeatIsXTrans && inside(u32(entry + 8), kXTransSites))) {
                return false;
            }
            if ((tag == kTagSubIFDs || tag == kTagExifIFD) && (type == kTypeLong || type == kTypeIFD)) {
                // One offset sits in the entry itself; more lie where it points.
                const uint64_t list = values == 1 ? entry + 8 : u32(entry + 8);
                for (uint32_t sub = 0; sub < values && !mTooLong && inside(list + uint64_t(sub) * 4, 4); ++sub) {
                    if (!chain(u32(list + uint64_t(sub) * 4)))
                        return false;
                }
            }
        }
        return true;
    }

    std::span<const uint8_t> mFile;
    bool mBigEndian = false;
    std::set<uint32_t> mSeen;
    size_t mOffsetsFollowed = 0;
    size_t mEntriesRead = 0;
    /// The walk went past its bounds, and stopped.
    bool mTooLong = false;
    bool mNamesHasselblad = false;
    size_t mLongestModel = 0;
};

} // namespace

bool KXRawTiffStructureIsSound(std::span<const uint8_t> file)
{
    return TiffWalk(file).sound();
}
