#include "Common/Utilities/KXQtErrorText.h"
#include "Common/Utilities/KXQtEventLoopWait.h"
#include "Common/Utilities/KXQtKeyedMutex.h"
#include "Common/Utilities/KXQtNetwork.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtSignalBlocker.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Common/Utilities/KXQtUpdatesBlocker.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QWidget>

TEST(KeyedMutex, LetsOneHolderInForEachKey)
{
    constexpr int kRounds = 500;
    KXQtKeyedMutex mutex;
    const auto held = mutex.locker("held");
    int counts[2] = {};
    {
        std::vector<std::jthread> threads;
        for (int index = 0; index < 4; ++index) {
            threads.emplace_back([&, key = index % 2] {
                for (int round = 0; round < kRounds; ++round) {
                    const auto locker = mutex.locker(QString::number(key));
                    const int count = counts[key];
                    std::this_thread::sleep_for(std::chrono::nanoseconds(1));
                    counts[key] = count + 1;
                }
            });
        }
    }
    EXPECT_THAT(counts, testing::Each(2 * kRounds));

    const auto nothing = mutex.locker({});
    QStringList free;
    mutex.forEachUnlocked({"1", "held", ""}, [&](const QString& key) { free.append(key); });
    EXPECT_EQ(free, QStringList({"1", ""}));
}

TEST(EventLoopWait, EndsOnTheSignalOrTheTimeOut)
{
    QTimer sender;
    KXQtEventLoopWait(1, &sender, SIGNAL(timeout())).exec();

    QTimer timeout;
    sender.start(0);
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
    EXPECT_EQ(texts->getFileSystemErrorText(99999), "Unknown File System Error (99999)");
    EXPECT_TRUE(KXQtPathUtils::isFileAccessError(KXErrorFromErrno(EPERM)));
    EXPECT_FALSE(KXQtPathUtils::isFileAccessError(KXErrorFromErrno(EPIPE)));
}

// The text goes out in quotes; no text at all, which would be read through, goes out as an empty one.
TEST(PrintQString, WritesTheTextInQuotesAndNoTextAsEmpty)
{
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
    EXPECT_EQ(messages, QStringList({"StringList contains:", "   \"a\"", "   \"b c\""}));
}

TEST(Network, AnnouncesItsStateWhenListeningStarts)
{
    KXQtNetwork* network = KXQtNetwork::sharedInstance();
    std::vector<bool> announced;
    const QObject receiver;
    QObject::connect(network, &KXQtNetwork::reachabilityChanged, &receiver,
                     [&](bool state) { announced.push_back(state); });
    ASSERT_OK(network->startListening());
    network->stopListening();
    EXPECT_THAT(announced, testing::ElementsAre(network->isReachable()));
}
