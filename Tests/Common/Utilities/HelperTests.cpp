/*
 * Exercises a set of small helpers that have little to do with one another, each in a test of its
 * own without a shared fixture. Much of it concerns state that must be put back or cleared: locks
 * let go, widget flags restored, results reset for the next photo. The two print tests swap Qt's
 * message handler, which serves the whole process, and put the former one back before they
 * compare. The last test follows references to requests and images as they change hands.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXHistogramDescription.h"
#include "Common/Utilities/KXQtErrorText.h"
#include "Common/Utilities/KXQtEventLoopWait.h"
#include "Common/Utilities/KXQtKeyedMutex.h"
#include "Common/Utilities/KXQtNetwork.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtSignalBlocker.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Common/Utilities/KXQtTestRawContext.h"
#include "Common/Utilities/KXQtUpdatesBlocker.h"
#include "Platform/Core/KXImage.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QWidget>

TEST(KeyedMutex, LetsOneHolderInForEachKey)
{
    constexpr int kRounds = 500;
    KXQtKeyedMutex mutex;
    // Stays locked throughout, so the threads below get on only if other keys do not wait for this
    // one.
    const auto held = mutex.locker("held");
    int counts[2] = {};
    {
        // The threads join when this block ends, so the counts are final when they are read.
        std::vector<std::jthread> threads;
        for (int index = 0; index < 4; ++index) {
            // Threads 0 and 2 share key 0, threads 1 and 3 share key 1. Each adds 500, so both
            // counts must reach 1000.
            threads.emplace_back([&, key = index % 2] {
                for (int round = 0; round < kRounds; ++round) {
                    const auto locker = mutex.locker(QString::number(key));
                    // Splits the increment into a read, a pause and a write. If two holders of one
                    // key got in together, one would overwrite the other's step and the count
                    // would fall short.
                    const int count = counts[key];
                    std::this_thread::sleep_for(std::chrono::nanoseconds(1));
                    counts[key] = count + 1;
                }
            });
        }
    }
    EXPECT_THAT(counts, testing::Each(2 * kRounds));

    // An empty key locks nothing: it is still reported as free below while this locker lives.
    const auto nothing = mutex.locker({});
    QStringList free;
    mutex.forEachUnlocked({"1", "held", ""}, [&](const QString& key) { free.append(key); });
    EXPECT_EQ(free, QStringList({"1", ""}));
}

TEST(EventLoopWait, EndsOnTheSignalOrTheTimeOut)
{
    QTimer sender;
    // The sender was never started, so only the time-out of one millisecond can end this wait.
    KXQtEventLoopWait(1, &sender, SIGNAL(timeout())).exec();

    QTimer timeout;
    sender.start(0);
    // Here the signal comes as soon as the loop runs, long before the hour is up. The caller's own
    // timer must then be stopped, or it would fire later for a wait that is over.
    KXQtEventLoopWait(timeout, 3'600'000, &sender, SIGNAL(timeout())).exec();
    EXPECT_FALSE(timeout.isActive());
}

TEST(Blockers, RestoreWhatTheyFound)
{
    QWidget widget;
    widget.show();
    {
        const KXQtSignalBlocker outer(&widget);
        const KXQtUpdatesBlocker hider(&widget, KXQtUpdatesBlocker::kBlockUpdatesAndHide);
        {
            // The inner pair finds the widget already blocked and hidden. When it goes, it must
            // leave that state alone; switching everything back on would undo the outer pair too
            // early.
            const KXQtSignalBlocker inner(&widget);
            const KXQtUpdatesBlocker innerHider(&widget, KXQtUpdatesBlocker::kBlockUpdatesAndHide);
        }
        EXPECT_TRUE(widget.signalsBlocked() && !widget.updatesEnabled() && !widget.isVisible());
    }
    EXPECT_TRUE(!widget.signalsBlocked() && widget.updatesEnabled() && widget.isVisible());
}

TEST(ErrorText, ExplainsTheCodesThatErrnoIsMappedTo)
{
    const KXQtErrorText* texts = KXQtErrorText::instance();
    for (const int number : {ENOENT, EACCES, EBUSY, ENOSPC}) {
        EXPECT_EQ(texts->getFileSystemErrorText(KXErrorFromErrno(number)), std::strerror(number));
    }
    // An unknown code is not an error for the caller: the text carries the number.
    EXPECT_EQ(texts->getFileSystemErrorText(99999), "Unknown File System Error (99999)");
    EXPECT_TRUE(KXQtPathUtils::isFileAccessError(KXErrorFromErrno(EPERM)));
    EXPECT_FALSE(KXQtPathUtils::isFileAccessError(KXErrorFromErrno(EPIPE)));
}

// The text goes out in quotes; no text at all, which would be read through, goes out as an empty one.
TEST(PrintQString, WritesTheTextInQuotesAndNoTextAsEmpty)
{
    // Static because the handler is a plain function pointer and its lambda can capture nothing.
    // It is cleared first since it would keep its content if the test were repeated in one
    // process.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
    const QString text = "a b";
    printQString(&text);
    printQString(nullptr);
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, QStringList({"\"a b\"", "\"\""}));
}

TEST(PrintStringList, WritesAHeadingAndEachItemThreeBlanksIn)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
    KXQtStringUtils::printStringList({"a", "b c"});
    qInstallMessageHandler(previous);
    // The heading and each item are separate messages, so two items make three.
    EXPECT_EQ(messages, QStringList({"StringList contains:", "   \"a\"", "   \"b c\""}));
}

TEST(Network, AnnouncesItsStateWhenListeningStarts)
{
    KXQtNetwork* network = KXQtNetwork::sharedInstance();
    std::vector<bool> announced;
    // Declared after the vector and so destroyed before it, which cuts the connection while the
    // vector that the lambda refers to still exists.
    const QObject receiver;
    QObject::connect(network, &KXQtNetwork::reachabilityChanged, &receiver,
                     [&](bool state) { announced.push_back(state); });
    ASSERT_OK(network->startListening());
    network->stopListening();
    // Exactly one announcement is expected, and it has to come without an event loop running in
    // this test.
    EXPECT_THAT(announced, testing::ElementsAre(network->isReachable()));
}

TEST(TestRawResults, AreClearedForEachPhotoAndRefuseATimerNeverStarted)
{
    KXQtTestRawContext context;
    EXPECT_EQ(context.getResults(), nullptr);
    KXQtTestRawResults* results = context.createResults(KXExploreKey());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(std::tuple(results->bitDepth(), results->metadataSize(), results->actualSize()),
              std::tuple(-1, QSize(0, 0), QSize(0, 0)));

    results->setBitDepth(14);
    results->setCameraSerialNumber("A123");
    EXPECT_FALSE(results->haveImageCompareResults());
    // One of the two differences is enough to count as having results; the luminance difference is
    // still unset here.
    results->setAvgColorDifference(2.5f);
    EXPECT_TRUE(results->haveImageCompareResults());
    // A load that never started its timer has no time, not the distance from an unset clock.
    results->stopLoadTimer();
    EXPECT_EQ(results->timeToLoad(), 0);

    // The same object is used again, so a pointer kept from the last photo stays valid but now
    // shows cleared values. Whatever is needed from it must be read before the next call.
    EXPECT_EQ(context.createResults(KXExploreKey()), results);
    EXPECT_EQ(context.getResults(), results);
    EXPECT_EQ(std::tuple(results->bitDepth(), results->cameraSerialNumber(), results->haveImageCompareResults(),
                         results->avgLuminanceDifference(), results->avgColorDifference()),
              std::tuple(-1, QString(), false, -1.0f, -1.0f));

    // An object made directly starts differently from one that createResults hands out: its bit
    // depth is 0, not -1, and its size is QSize(), which is -1 by -1, not 0 by 0.
    const auto fresh = KXMakeShared<KXQtTestRawResults>();
    EXPECT_EQ(std::tuple(fresh->bitDepth(), fresh->metadataSize(), fresh->cameraProfile()),
              std::tuple(0, QSize(), kKXQtTestCameraProfileUnknown));
}

TEST(HistogramDescription, ShowsAnImageOnlyOnceItIsUpToDate)
{
    const auto description = KXMakeShared<KXHistogramDescription>();
    EXPECT_TRUE(description->isDirty());
    EXPECT_FALSE(description->hasImage());
    EXPECT_FALSE(description->isRenderPending());

    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    description->setHistogramPixmap(pixmap);
    // A pixmap alone is not enough: the description is still marked dirty, and the image counts
    // only once that mark is taken off.
    EXPECT_FALSE(description->hasImage());
    description->setIsDirty(false);
    EXPECT_TRUE(description->hasImage());

    // The description takes its own reference before it lets the old one go, so the same request stays alive.
    auto* request = new KXHistogramRequest(KXBezierCurveType(0), {0, 0, 1, 1});
    description->setHistogramRequest(request);
    // Gives up the creator's reference, so the description now keeps the request alive. Setting
    // the same request again would destroy it if the old reference were dropped first.
    request->Release();
    description->setHistogramRequest(description->histogramRequest());
    ASSERT_TRUE(description->isRenderPending());
    EXPECT_EQ(description->histogramRequest()->errorStatus(), 0);
    // Null is allowed: it drops the request, and with it the pending state.
    description->setHistogramRequest(nullptr);
    EXPECT_FALSE(description->isRenderPending());

    const auto holder = KXMakeShared<KXHistogramRequest>(KXBezierCurveType(0), _KXRectF {0, 0, 1, 1});
    EXPECT_EQ(holder->getHistogramKXImageCopy(), nullptr);
    const KXImagePtr image = KXImageMake({0, 0, 2, 2}, 8, 3);
    holder->setHistogramKXImage(image.get());
    const KXImagePtr copy = KXAdoptC(holder->getHistogramKXImageCopy());
    // Despite its name, the call returns the same image and not a copy of its pixels. The caller
    // gets a reference to let go, which the adopting pointer above does.
    EXPECT_EQ(copy.get(), image.get());
}
