/*
 * Checks that property lists pass unharmed between our reader and writer and Python's plistlib, in
 * the XML and the binary format, and that damaged or malicious documents are refused. The fixture
 * runs each of its tests once for each format and hands the format's number to the Python script.
 * One sample is described twice, in Python and in C++, and the two must be kept in step. The last
 * test builds binary documents byte by byte, since no proper writer would produce them.
 */
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/TestSupport.h"

#include <random>

namespace {

// Each script is appended to this, and finds `sample` and `format` ready. The argument 100 is the
// number of the XML format. The raw literal leaves the backslashes for Python to interpret, while
// makeSample() has the compiler do so.
constexpr char kPythonSample[] = R"(
import datetime, plistlib, sys
sample = {
    "integers": [0, 255, 256, 65536, 2**32, -1, 2**63 - 1, -2**63],
    "reals": [1.0, 0.1, -1e300, float("inf")],
    "flags": [True, False],
    "texts": ["", " a <&> ]]>\n\t", "Grüße 😀", "x" * 300],
    "data": [b"", bytes(range(256))],
    "date": datetime.datetime(1969, 7, 20, 20, 17, 40),
    "nested": {"": [[], {}], "many": list(range(300))},
}
format = plistlib.FMT_XML if sys.argv[1] == "100" else plistlib.FMT_BINARY
)";

/// The same as `kPythonSample`.
CFTypePtr makeSample()
{
    QByteArray allBytes(256, 0);
    std::iota(allBytes.begin(), allBytes.end(), 0);
    std::vector<int> many(300);
    std::iota(many.begin(), many.end(), 0);

    // The date is given as seconds since 1970, -14182940 for 20:17:40 on 20 July 1969, and then
    // moved to the 2001 epoch of CFDate by subtracting 978307200.
    return CFDictionary::make({
        {CFSTR("integers"), CFArray::make({0, 255, 256, 65536, int64_t(1) << 32, -1, INT64_MAX, INT64_MIN})},
        {CFSTR("reals"), CFArray::make({1.0, 0.1, -1e300, INFINITY})},
        {CFSTR("flags"), CFArray::make({true, false})},
        {CFSTR("texts"), CFArray::make({"", " a <&> ]]>\n\t", "Grüße 😀", QString(300, u'x')})},
        {CFSTR("data"), CFArray::make({QByteArray(), allBytes})},
        {CFSTR("date"), CFDate::make(-14182940 - kCFAbsoluteTimeIntervalSince1970)},
        {CFSTR("nested"), CFDictionary::make({{CFSTR(""), CFArray::make({CFArray::make(), CFDictionary::make()})},
                                              {CFSTR("many"), many}})},
    });
}

CFTypePtr read(const QByteArray& bytes)
{
    // A copy of the exact size, so that the sanitizer sees a read past the end.
    const std::vector<char> exact(bytes.begin(), bytes.end());
    // The bytes are gone once this returns, so the list must own whatever it keeps.
    return CFPropertyListRead(CFData::wrap(exact.data(), bytes.size()).get());
}

// A list that can't be written gives an empty array, which the tests compare with "".
QByteArray write(const CFTypePtr& list, CFPropertyListFormat format)
{
    const CFDataPtr data = CFPropertyListWrite(list, format);
    return data ? data->toQByteArray() : QByteArray();
}

/// A binary list of the objects, whose references and offsets take one and two bytes.
QByteArray binaryList(const QByteArrayList& objects)
{
    QByteArray bytes = "bplist00";
    QDataStream stream(&bytes, QIODevice::Append);
    std::vector<quint16> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(quint16(bytes.size()));
        // Written raw because the stream's own operator for byte arrays would put a length in
        // front.
        stream.writeRawData(object.constData(), int(object.size()));
    }
    const auto tableOffset = quint64(bytes.size());
    for (const quint16 offset : offsets)
        stream << offset;
    // The 32-byte trailer, big-endian as QDataStream writes by default: six zero bytes, the offset
    // size 2 and the reference size 1, then the number of objects, the root's index 0 and the
    // place of the offset table.
    stream << quint64(0x0201) << quint64(objects.size()) << quint64(0) << tableOffset;
    return bytes;
}

class PropertyList : public testing::TestWithParam<CFPropertyListFormat> {
protected:
    ProgramResult python(const char* script, const QByteArray& input = {})
    {
        return runPython(QString(kPythonSample) + script, {QString::number(GetParam())}, input);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, PropertyList,
                         testing::Values(kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0));

TEST_P(PropertyList, PythonReadsOurs)
{
    // Written out again, 1, 1.0 and True differ, though they compare equal.
    const ProgramResult result = python("ours = plistlib.loads(sys.stdin.buffer.read(), fmt=format)\n"
                                        "assert plistlib.dumps(ours) == plistlib.dumps(sample), ours",
                                        write(makeSample(), GetParam()));
    // A failed load or assertion makes Python exit with an error, and its message is shown here.
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
}

TEST_P(PropertyList, WeReadPythons)
{
    const CFTypePtr list = read(python("sys.stdout.buffer.write(plistlib.dumps(sample, fmt=format))").output);
    EXPECT_TRUE(CFEqual(list, makeSample().get()));
    // Equality takes 2 and 2.0 for the same, so the written bytes are compared as well to catch a
    // number that changed its kind.
    EXPECT_EQ(write(list, GetParam()), write(makeSample(), GetParam()));
}

TEST_P(PropertyList, KeepsAwkwardValues)
{
    // XML parsers turn a bare carriage return into a line feed, 0.1f needs all its digits as a
    // double, and 5e-324 is the smallest double above zero.
    const CFTypePtr list = CFArray::make({"a\r\nb\r", " ", 0.1f, NAN, -INFINITY, 5e-324});
    EXPECT_TRUE(CFEqual(read(write(list, GetParam())).get(), list));
    // XML 1.0 has no way to hold a bell character, so only a readable result is asked for, not an
    // equal one.
    EXPECT_TRUE(read(write(CFMake("bell \a"), GetParam())));
}

TEST_P(PropertyList, RefusesToWriteWhatItCannotRead)
{
    EXPECT_FALSE(CFPropertyListWrite(nullptr, GetParam()));
    EXPECT_EQ(write(CFArray::make({CFURL::fromPath("/a")}), GetParam()), "");

    // Wraps a number in as many arrays as the limit allows; one more array around it must be
    // refused.
    CFTypePtr nested = CFMake(1);
    for (int depth = 0; depth < kCFPropertyListMaxDepth; ++depth)
        nested = CFArray::make({nested});
    EXPECT_TRUE(read(write(nested, GetParam())));
    EXPECT_EQ(write(CFArray::make({nested}), GetParam()), "");
}

TEST_P(PropertyList, SurvivesTruncationAndMutation)
{
    // A newline at the end would leave a shorter prefix that is still a whole document.
    const QByteArray bytes = write(makeSample(), GetParam()).trimmed();
    // Strides of 23 bytes keep this quick, and the last 64 lengths are tried one by one.
    for (qsizetype length = 0; length < bytes.size(); length += length < bytes.size() - 64 ? 23 : 1)
        EXPECT_FALSE(read(bytes.left(length))) << length;

    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray mutated = bytes;
        // Half the changes go to the end, where the binary format keeps its sizes.
        const size_t span = round % 2 ? size_t(bytes.size()) : 40;
        // Makes one to three changes, at places counted back from the end.
        for (int change = 0; change <= round % 3; ++change)
            mutated[bytes.size() - 1 - qsizetype(random() % span)] = char(random());
        // A changed document may still be valid; whatever the reader accepts must then survive
        // being written and read again.
        if (const CFTypePtr list = read(mutated))
            EXPECT_TRUE(read(write(list, kCFPropertyListBinaryFormat_v1_0)));
    }
}

TEST(PropertyLists, RejectHostileDocuments)
{
    // An object referred to twice is allowed, which also shows that binaryList() makes documents
    // the reader takes.
    ASSERT_TRUE(read(binaryList({"\xA2\x01\x01", "\x09"})));

    QByteArrayList doubling;
    // Objects 0 to 98 are arrays that hold the next object twice, so 100 tiny objects would unfold
    // into 2^99 leaves.
    for (char next = 1; next < 100; ++next)
        doubling.append("\xA2" + QByteArray(2, next));
    doubling.append("\x09");

    const QByteArray documents[] = {
        binaryList({QByteArray("\xA1\x00", 2)}), // An array in itself.
        binaryList(doubling),
        binaryList({"\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}),
        binaryList({"\x6F\x13\x80\x01\x01\x01\x01\x01\x01\x01"}),
        binaryList({"\xD1\x01\x01", "\x09"}), // A key that is no string.
        "<plist>" + QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000) + "</plist>",
        "<!DOCTYPE plist [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;'>]><plist><string>&b;</string></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><true/><true/></plist>",
        "<plist><integer>1x</integer></plist>",
        "<plist><data>@@</data></plist>",
        "<plist/>",
    };
    for (const QByteArray& document : documents)
        EXPECT_FALSE(read(document)) << testing::PrintToString(document);
}
