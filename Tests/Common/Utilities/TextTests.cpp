/*
 * Checks the text helpers: conversion between Qt, CF and standard strings, length-prefixed strings
 * in a stream, log output, natural sorting and camera names. Most tests feed literal input and
 * compare exact output, down to the bytes where the encoding matters. The log tests capture the
 * default output with LogCapture or read back a stream through KXQtStreamDevice. The transitivity
 * test instead compares generated names pairwise and checks that the results form one consistent
 * order.
 */
#include "Common/Utilities/KXCameraNames.h"
#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtStreamDevice.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Common/Utilities/KXStringPtrArray.h"
#include "Common/Utilities/NaturalStringCompare.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/TestSupport.h"

#include <QRegularExpression>

#include <set>
#include <thread>

using Strings = KXQtStringUtils;

TEST(StringUtils, ReadsTextComposedAndUpToAZero)
{
    // The letter e and its combining accent become the single character é, and the b after the
    // zero is dropped.
    EXPECT_EQ(Strings::createQStringFromCFStringRef(CFSTR("e\u0301\0b")), QStringLiteral("\u00e9"));
    EXPECT_TRUE(Strings::createQStringFromCFStringRef(CFStringRef()).isNull());
    // The bytes are UTF-16 with the low byte first, and the two-byte terminator counts in the
    // size: 4100, 4200, 0000.
    EXPECT_EQ(Strings::createQByteArrayFromCFStringRef(CFSTR("AB")).toHex(), "410042000000");
    // Half a surrogate pair has no UTF-8 form, and the whole result is then empty, without the
    // valid "a".
    EXPECT_EQ(Strings::createStdStringFromCFString(CFString::make(QString("a") + QChar(0xd800)).get()), "");
    const CFURLPtr url = KXAdoptC(Strings::createCFURLRefFromQUrl(QUrl::fromLocalFile("/a b/c.jpg")));
    EXPECT_EQ(Strings::createQStringFromCFUrlRef(url), "%2Fa%20b%2Fc.jpg");
}

// What the helpers would read through: a missing text prints an empty line and converts to no bytes.
TEST(StringUtils, GivesNothingForAMissingText)
{
    // Static, because a message handler is a plain function pointer and its lambda can't capture.
    // It is cleared for the case that the test runs again in the same process.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
    printQString(nullptr);
    const QString text = "shown";
    printQString(&text);
    qInstallMessageHandler(previous);
    EXPECT_EQ(printed, QStringList({"\"\"", "\"shown\""}));
    EXPECT_TRUE(Strings::createQByteArrayFromCFStringRef(CFStringRef()).isEmpty());
}

TEST(StringUtils, FormatsAndParses)
{
    EXPECT_EQ(Strings::capitalizeString("élan hELLO o'neil, 2nd"), "ÉLan Hello O'Neil, 2nd");
    // Of three parts the first and the last count, giving 1/3. Text without a slash gives the
    // default value.
    EXPECT_EQ(Strings::rationalFromQString("1/2/3"), (KXRational {1, 3}));
    EXPECT_EQ(Strings::rationalFromQString("7"), KXRational {});
    // Trimming leaves two equal entries and an empty one; with these flags both kinds stay in the
    // sorted result.
    EXPECT_EQ(Strings::trimStringList({"b", " a", "a ", "  "}, true, true), QStringList({"", "a", "a", "b"}));

    auto original = std::make_unique<KXStringPtrArray>(std::vector<QString> {"a", "ß"});
    // Makes the array grow after its first strings are in place. The copy must then hold its own
    // text, since the original is destroyed before the copy is read.
    original->append(std::vector<QString>(100, "filler"));
    const KXStringPtrArray copy = *original;
    original.reset();
    EXPECT_STREQ(copy.data()[1], "\xc3\x9f");
}

TEST(StringUtils, ChecksTheLengthOfAStoredString)
{
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    ASSERT_OK(Strings::writeUTF8String(stream, "é"));
    ASSERT_OK(Strings::writeUTF8String(stream, ""));
    // A length prefix of 4294967295 with no bytes behind it, which the last read has to refuse.
    ASSERT_OK(KXStreamWriteUInt32(stream, 0xffffffff));
    // A string is stored as a four-byte length, low byte first, and its UTF-8 bytes: é counts 2,
    // for c3a9.
    EXPECT_EQ(KXStreamGetData(stream)->toQByteArray().toHex(), "02000000c3a900000000ffffffff");

    ASSERT_OK(KXStreamSetPos2(stream, 0));
    QString text;
    for (const char* expected : {"é", ""}) {
        ASSERT_OK(Strings::readUTF8String(stream, text));
        EXPECT_EQ(text, expected);
    }
    // A failed read must leave the caller's text untouched.
    text = "kept";
    EXPECT_NE(Strings::readUTF8String(stream, text), kKXNoError);
    EXPECT_EQ(text, "kept");
}

TEST(LogSink, FiltersByLevelAndPrefersItsStream)
{
    const LogCapture log;
    KXQtLog::LogParams params;
    // The "%d" is printed as it stands, for the parts are joined and not used as a format. The
    // character arithmetic yields the int 32 - 25, printed as 7.
    KXQtLog::log(0, params, "100%d of ", QString("é"), ' ' - 25, "\n");
    KXQtLog::log(1, params, "too detailed\n");

    KXQtStreamDevice device;
    params.stream = device.getStream();
    KXQtLog::write(params, "é\n");
    // The text written to the stream is missing here: a record with a stream bypasses the default
    // output.
    EXPECT_EQ(log.text(), "100%d of é7\n");
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    device.write("more");
    // Device and stream share one position, so rewinding the stream lets the device read from the
    // start.
    ASSERT_OK(KXStreamSetPos2(params.stream, 0));
    EXPECT_EQ(device.read(100), "é\nmore");

    params.name = "Cache";
    EXPECT_THAT(params.prefix(params).toStdString(), testing::MatchesRegex("[0-9]+  Cache "));
}

// A service's threads log into one stream, and a stream's writes don't lock: each message still arrives whole.
TEST(LogSink, KeepsTheMessagesOfThreadsThatShareAStreamWhole)
{
    KXQtStreamDevice device;
    KXQtLog::LogParams params;
    params.stream = device.getStream();
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The thread number is captured by value because the loop variable changes. The device and
        // the parameters are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, thread] {
            for (int line = 0; line < kLines; ++line)
                KXQtLog::write(params, QString("thread %1 says line %2 of many\n").arg(thread).arg(line));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    ASSERT_OK(KXStreamSetPos2(params.stream, 0));
    const QList<QByteArray> lines = device.readAll().split('\n');
    // Splitting after the last line break adds one empty piece: 8 * 400 + 1 = 3201.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    std::set<QByteArray> seen;
    for (const QByteArray& line : lines.mid(0, kThreads * kLines)) {
        EXPECT_TRUE(QRegularExpression("^thread [0-9] says line [0-9]+ of many$").match(line).hasMatch())
            << line.data();
        seen.insert(line);
    }
    // Lost or repeated messages would leave fewer than 3200 distinct lines, even if the lines are
    // well formed.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST(LogSink, AsksItsFilterAndJoinsALineOnlyWhenTheFilterTakesIt)
{
    const LogCapture log;
    KXQtLog::LogParams params;
    std::vector<int> asked;
    // The filter alone decides: this one takes level 5 only, whatever the record's own level.
    params.filter = [&asked](int level, const KXQtLog::LogParams&) {
        asked.push_back(level);
        return level == 5;
    };
    KXQtLog::log(0, params, "refused\n");
    KXQtLog::log(5, params, "taken ", 2.5, " ", qint64(1) << 40, KXQtLog::arg(3, " of "),
                 KXQtLog::arg(4, "/", 5, "\n"));
    // One question per message, the refused one included.
    EXPECT_EQ(asked, (std::vector<int> {0, 5}));
    // 1 << 40 is 1099511627776, and the 3 from the first arg() follows it directly.
    EXPECT_EQ(log.text(), "taken 2.5 10995116277763 of 4/5\n");
}

TEST(NaturalOrder, SortsAsPeopleRead)
{
    // Each chain is in ascending order, so comparing neighbours is enough. For instance, img2
    // comes before img10 by value, but ver1.10 before ver1.9, as the decimals 1.10 and 1.9 would.
    const QStringList chains[] = {
        {"", " x", "_x", "1", "x"}, {"img2", "img10"}, {"a01", "a001", "a1"},
        {"file-2", "file-10"},      {"x5", "x-5"},     {"ver1.10", "ver1.9"},
        {"strasse", "straße"},      {"9", "١", "٢"},   {"file", "file.cr2", "file.jpg", "file1", "file1.jpg"},
    };
    for (const QStringList& chain : chains) {
        for (qsizetype i = 1; i < chain.size(); ++i) {
            EXPECT_TRUE(NaturalStringCompareLessThan(chain[i - 1], chain[i])) << chain[i].toStdString();
        }
    }
    EXPECT_EQ(NaturalStringSort(QStringList {"B1", "a10", "A9"}, Qt::CaseInsensitive),
              QStringList({"A9", "a10", "B1"}));
    // The pairs are ordered by their second member: "2" precedes "10", which brings "b" to the
    // front.
    EXPECT_EQ(NaturalStringSortPairKeys({{"a", "10"}, {"b", "2"}}, Qt::CaseSensitive).first().first, "b");
}

TEST(NaturalOrder, IsTransitive)
{
    // Read step by step as a length rule, a dot rule and a character rule, these three would go round in a circle: the
    // first before the second (a shorter text part), the second before the third (a space before a dot), and the
    // third before the first (a dot before a number). A sort can't take an order that goes round.
    const QStringList circle = {"photo1.jpg", "photo b.jpg", "photo.jpg"};
    for (const QString& a : circle) {
        for (const QString& b : circle) {
            for (const QString& c : circle) {
                if (NaturalStringCompare(a, b, Qt::CaseSensitive) < 0
                    && NaturalStringCompare(b, c, Qt::CaseSensitive) < 0) {
                    EXPECT_LT(NaturalStringCompare(a, c, Qt::CaseSensitive), 0)
                        << a.toStdString() << ", " << b.toStdString() << ", " << c.toStdString();
                }
            }
        }
    }
    // 13 * 13 * 5 combinations make 845 names. Some are equal, such as "a" built from different
    // pieces, and these must tie.
    const QStringList pieces = {"", "a", "A", "ss", "ß", " ", "_", ".", "-", "0", "1", "١", ".cr2"};
    QStringList names;
    for (const QString& first : pieces) {
        for (const QString& second : pieces) {
            for (const QString& third : {"", "a", "1", ".", "ß"}) {
                names.append(first + second + third);
            }
        }
    }
    // An order is transitive, in its ties too, exactly when it agrees with each name's count of predecessors.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German)}) {
        // The old default is captured before the next line changes it, and comes back even when an
        // ASSERT leaves the test early.
        const auto restore = qScopeGuard([previous = QLocale()] { QLocale::setDefault(previous); });
        QLocale::setDefault(locale);
        const Qt::CaseSensitivity sensitivity = locale == QLocale::c() ? Qt::CaseInsensitive : Qt::CaseSensitive;
        std::vector<int> outcomes;
        std::vector<int> ranks(names.size());
        for (qsizetype a = 0; a < names.size(); ++a) {
            for (const QString& b : std::as_const(names)) {
                outcomes.push_back(NaturalStringCompare(names[a], b, sensitivity));
                // Counts the names that sort before this one. Comparing ranks needs 845 * 845
                // results, where testing each triple would take about 603 million steps.
                ranks[a] += outcomes.back() > 0;
            }
        }
        for (size_t pair = 0; pair < outcomes.size(); ++pair) {
            // The outcomes lie row by row: entry 846 is row 1, column 1.
            const size_t a = pair / ranks.size();
            const size_t b = pair % ranks.size();
            ASSERT_TRUE((outcomes[pair] <=> 0) == (ranks[a] <=> ranks[b]))
                << names[a].toStdString() << " and " << names[b].toStdString();
        }
    }
}

TEST(CameraNames, AreMadeCanonical)
{
    // The first two entries are the make and model as given, the last two what they must become.
    // The make can come from the model, as with Pentax.
    const QStringList cases[] = {
        {"NIKON CORPORATION", "NIKON Z 6_2", "Nikon", "Z 6 2"},
        {"RICOH IMAGING COMPANY, LTD.", "PENTAX K-1", "Pentax", "K-1"},
        {"Canon", "Canon EOS Rebel SL2", "Canon", "EOS 200D"},
        {"Canon", "Canon EOS R6m2", "Canon", "EOS R6 Mark II"},
        {"Panasonic", "DC-FZ10002", "Panasonic", "DC-FZ1000M2"},
        {"OLYMPUS IMAGING CORP.", "E-M1MarkII", "Olympus", "E-M1 Mark II"},
        {"", " X ", "", "X"},
    };
    // Copies the list, since the function changes both names in place.
    for (QStringList names : cases) {
        KXCorrectCameraMakeModel(names[0], names[1]);
        EXPECT_EQ(names.first(2), names.last(2));
    }
}
