/*
 * Checks how the stack broadcaster delivers its messages: to which listeners, in which order, and
 * what happens while it is disabled or its list changes. Journal listeners append each call to one
 * shared vector, so comparing that vector checks both the receivers and their order. Blockers
 * disable the broadcaster for a scope and put its earlier state back at the end.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Platform/Core/KXErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/// Writes what it hears into a shared journal, under its own name.
class Journal final : public KXCoreStackListener {
public:
    Journal(std::string name, std::vector<std::string>& journal)
        : mName(std::move(name))
        , mJournal(journal)
    {
    }

    void stackModelDidChange(KXCoreStackChangeMsg*) override { note("stack"); }
    void docModelDidChange(KXCoreStackChangeMsg*) override { note("doc"); }
    void stackDidChange(bool inDownSample) override { note(inDownSample ? "changed down" : "changed"); }
    void didChangeTargetBundle(KXCoreStackBundle* bundle) override { note(bundle ? "target" : "target none"); }
    void didChangeVisualizeDust(bool) override { note("dust"); }

    // Runs after the entry is written, still inside the broadcaster's call, so a test can change
    // the listener list in the middle of a delivery.
    std::function<void()> onDelivery;

private:
    void note(const std::string& what)
    {
        mJournal.push_back(mName + " " + what);
        if (onDelivery)
            onDelivery();
    }

    std::string mName;
    // Held by reference, so that several listeners write into one sequence. The vector has to
    // outlive them, which is why each test declares it first.
    std::vector<std::string>& mJournal;
};

} // namespace

TEST(Broadcaster, CallsListenersInRegistrationOrderOnce)
{
    std::vector<std::string> journal;
    Journal a("A", journal), b("B", journal);
    auto broadcaster = KXMakeShared<KXCoreStackBroadcaster>();
    EXPECT_FALSE(broadcaster->hasListeners());
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    // Sending with nobody registered is a success, not an error.
    EXPECT_EQ(broadcaster->sendMessage(message), kKXNoError);
    EXPECT_TRUE(journal.empty());

    ASSERT_EQ(broadcaster->addListener(&a), kKXNoError);
    ASSERT_EQ(broadcaster->addListener(&b), kKXNoError);
    // A second registration of the same listener is refused with its own error code, distinct from
    // the one for null. A therefore stays listed once and appears once for each message below.
    EXPECT_EQ(broadcaster->addListener(&a), kKXErrBadData);
    EXPECT_EQ(broadcaster->addListener(nullptr), kKXErrBadParam);
    broadcaster->sendStackChanged(true);
    EXPECT_EQ(broadcaster->sendDocChangeMsg(message), kKXNoError);
    broadcaster->sendDidChangeTargetBundle(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string> {"A changed down", "B changed down", "A doc", "B doc", "A target none",
                                                  "B target none"}));

    EXPECT_EQ(broadcaster->removeListener(nullptr), kKXErrBadParam);
    Journal never("N", journal);
    // Removing a listener that was never added succeeds, while removing null is an error.
    EXPECT_EQ(broadcaster->removeListener(&never), kKXNoError);
    EXPECT_EQ(broadcaster->removeListener(&a), kKXNoError);
    journal.clear();
    broadcaster->sendDidChangeVisualizeDust(true);
    EXPECT_EQ(journal, (std::vector<std::string> {"B dust"}));
}

TEST(Broadcaster, BlockersNestAndWhatTheyBlockIsLost)
{
    std::vector<std::string> journal;
    Journal a("A", journal);
    auto broadcaster = KXMakeShared<KXCoreStackBroadcaster>();
    broadcaster->addListener(&a);
    {
        KXCoreStackBroadcastBlocker outer(broadcaster);
        // The blocker holds a reference of its own, so the broadcaster can't be destroyed while a
        // blocker still has to restore it.
        EXPECT_EQ(broadcaster->RefCount(), 2);
        {
            KXCoreStackBroadcastBlocker inner(broadcaster);
            broadcaster->sendStackChanged(false);
        }
        // The end of the inner blocker must not switch delivery on again, because the outer one is
        // still in force.
        EXPECT_FALSE(broadcaster->enabled());
        broadcaster->sendStackChanged(false);
        broadcaster->setEnabled(true); // The blocker's end decides.
        broadcaster->setEnabled(false);
    }
    // The last call inside the scope was setEnabled(false), yet delivery is on: the outer blocker
    // restores the state it found when it began.
    EXPECT_TRUE(broadcaster->enabled());
    EXPECT_EQ(broadcaster->RefCount(), 1);
    // Three sends would show here if blocked messages were queued; they are dropped instead.
    EXPECT_TRUE(journal.empty());
    broadcaster->sendStackChanged(false);
    EXPECT_EQ(journal.size(), 1u);

    broadcaster->setEnabled(false);
    {
        KXCoreStackBroadcastBlocker blocker(broadcaster);
    }
    // A blocker placed on a disabled broadcaster leaves it disabled, since that is the state it
    // found.
    EXPECT_FALSE(broadcaster->enabled());
    KXCoreStackBroadcastBlocker none(nullptr);
}

TEST(Broadcaster, ListenersMayJoinAndLeaveDuringADelivery)
{
    std::vector<std::string> journal;
    Journal a("A", journal), b("B", journal), c("C", journal);
    auto broadcaster = KXMakeShared<KXCoreStackBroadcaster>();
    broadcaster->addListener(&a);
    broadcaster->addListener(&b);
    // A removes B (who is not called any more) and adds C, whom the walk of the list reaches in the same delivery.
    a.onDelivery = [&] {
        broadcaster->removeListener(&b);
        broadcaster->addListener(&c);
        // Clearing the hook makes the change happen once, so the second send doesn't add C again.
        // It stands last because the assignment drops the closure that holds the captured
        // references.
        a.onDelivery = nullptr;
    };
    broadcaster->sendStackChanged(false);
    EXPECT_EQ(journal, (std::vector<std::string> {"A changed", "C changed"}));
    journal.clear();
    broadcaster->sendStackChanged(false);
    EXPECT_EQ(journal, (std::vector<std::string> {"A changed", "C changed"}));
}
