/*
 * Checks how preview state machines are read from a JSON definitions file and how an engine steps
 * them for a photo. Definitions go from a test's JSON text through a factory, directly or inside
 * an engine, and come out as machines found by name or by extension and strategy. A machine makes
 * a memento, which records a photo's place in that machine and points back at the photo's cache
 * entry. The engine tests link memento and entry and set a current state before they ask for a
 * step. Each definitions file in a user data folder has a product name of its own, so tests cannot
 * read one another's files.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProcess.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

namespace {

/// A factory over a definitions file that the test writes.
class PreviewSvcFSMFile : public testing::Test {
protected:
    // Writes the text to one fixed path in the test's folder, so a second call replaces the file
    // that the first one read. The factory is returned even when loading fails, which lets a test
    // check that it is then empty; the result of loadFile goes out only through the optional
    // status.
    std::unique_ptr<KXPreviewSvcFSMFactory> load(const QByteArray& text, int* status = nullptr)
    {
        const QString path = mFolder.filePath("PreviewSvc.json");
        writeFile(path, text);
        auto factory = std::make_unique<KXPreviewSvcFSMFactory>(nullptr);
        const int loaded = factory->loadFile(KXQtPath(path));
        if (status)
            *status = loaded;
        return factory;
    }

    // Builds a machine with a single state, id 1, which is also its initial state. Empty arguments
    // leave their key out of the JSON instead of writing an empty value: without extensions the
    // machine can be reached by name only, and without instructions the state has none.
    static QJsonObject machine(const QString& name, const QStringList& extensions, const QJsonObject& instructions,
                               const QString& strategy = {})
    {
        QJsonObject state {{"id", 1}};
        if (!instructions.isEmpty())
            state["instructions"] = instructions;
        QJsonObject object {{"name", name}, {"initial_state", 1}, {"states", QJsonArray {state}}};
        if (!extensions.isEmpty())
            object["extensions"] = QJsonArray::fromStringList(extensions);
        if (!strategy.isEmpty())
            object["strategy"] = strategy;
        return object;
    }

    // The top level of a definitions file is an array of machines, even for a single one.
    static QByteArray file(const QJsonArray& machines) { return QJsonDocument(machines).toJson(); }

    // Made anew for each test, since the fixture is, and removed with its contents when the
    // fixture is destroyed.
    QTemporaryDir mFolder;
};

// Guards the definitions file in the source tree against edits that would leave a common photo
// type without a machine, or with a first state that queues no job.
TEST_F(PreviewSvcFSMFile, TheShippedDefinitionsServePhotosAndRawFiles)
{
    // Installed where the product's user data is; the test programs' data folders are temporary.
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestShipped") + "/PreviewSvc.json",
              readFile(sourcePath("Common/KXServices/PreviewService/PreviewSvc.json")));
    const KXSharedPtrCpp<KXPreviewSvcFSMEngine> engine
        = KXAdopt(new KXPreviewSvcFSMEngine(nullptr, CFSTR("KXTestShipped")));
    ASSERT_OK(engine->loadStatus());
    // The factory belongs to the engine and is borrowed here, so it is used only while the engine
    // is held.
    KXPreviewSvcFSMFactory* factory = engine->factory();
    for (const char* extension : {"JPEG", "jpg", "tiff", "png", "cr2", "dng"}) {
        KXPreviewSvcFSM* fsm = factory->getStateMachine(extension, {});
        // These are assertions because the lines after them follow the pointers; a missing
        // machine, state or instructions ends the test instead of crashing it.
        ASSERT_TRUE(fsm) << extension;
        ASSERT_TRUE(fsm->initialState());
        ASSERT_TRUE(fsm->initialState()->instructions());
        EXPECT_TRUE(fsm->initialState()->instructions()->queueJob());
    }
    // The pointers are compared, so both spellings must lead to the very same machine, while dng
    // must lead to a different one.
    EXPECT_EQ(factory->getStateMachine("jpeg", {}), factory->getStateMachine("jpg", {}));
    EXPECT_NE(factory->getStateMachine("dng", {}), factory->getStateMachine("jpg", {}));
    engine->stop();
}

TEST_F(PreviewSvcFSMFile, TheProductsUserDataFolderHoldsItsOwnFile)
{
    const QString path = KXQtPathUtils::getUserAppDataPathForProduct("KXTestMine") + "/PreviewSvc.json";
    writeFile(path, file({machine("Mine", {"jpg"}, {})}));
    // The search returns the path it settled on, which shows that the user data folder was picked
    // and not just that some file was found.
    EXPECT_EQ(KXPreviewSvcFSMFactory::findDefinitionsFile("KXTestMine").path(), path);
    KXPreviewSvcFSMFactory factory(nullptr);
    ASSERT_OK(factory.initialize(CFSTR("KXTestMine")));
    ASSERT_TRUE(factory.getStateMachine("jpg", {}));
    EXPECT_EQ(factory.getStateMachine("jpg", {})->name(), "Mine");

    // No file in any place: the last place tried is read and fails, and the factory has no machines.
    const QString gone = KXQtPathUtils::getSystemDataPathForProduct("KXTestNone") + "/PreviewSvc.json";
    EXPECT_EQ(KXPreviewSvcFSMFactory::findDefinitionsFile("KXTestNone").path(), gone);
    KXPreviewSvcFSMFactory none(nullptr);
    // The failure of the read comes back as the result of initialize. The factory can still be
    // asked afterwards and answers with no machines and a null lookup.
    EXPECT_EQ(none.initialize(CFSTR("KXTestNone")), kKXErrFailed);
    EXPECT_TRUE(none.machines().isEmpty());
    EXPECT_FALSE(none.getStateMachine("jpg", {}));
}

TEST_F(PreviewSvcFSMFile, BadFilesAndBadMachinesAreLeftOut)
{
    int status = 0;
    // Three ways for the whole text to be unusable: valid JSON whose top level is an object and
    // not an array, an array that breaks off, and an empty file.
    for (const QByteArray& bad : {QByteArray("{\"a\": 1}"), QByteArray("[{"), QByteArray()}) {
        const auto factory = load(bad, &status);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(factory->machines().isEmpty());
        EXPECT_FALSE(factory->getStateMachine("jpg", {}));
    }
    KXPreviewSvcFSMFactory missing(nullptr);
    EXPECT_EQ(missing.loadFile(KXQtPath(mFolder.filePath("none.json"))), kKXErrFailed);

    // From here one file is built with five machines that must each be rejected alone, followed by
    // one good machine. This first one names no initial state.
    QJsonObject noInitial = machine("NoInitial", {"a"}, {});
    noInitial.remove("initial_state");
    // The extensions have to be an array; a plain string is not taken as a list of one.
    QJsonObject extensionString = machine("String", {}, {});
    extensionString["extensions"] = "jpg";
    // The only state that machine() writes has id 1, so an initial state of 5 names nothing.
    QJsonObject wrongInitial = machine("Wrong", {"b"}, {});
    wrongInitial["initial_state"] = 5;
    QJsonObject huge = machine("Huge", {"d"}, {});
    huge["initial_state"] = 1.3e29; // No int holds it: no state has that id.
    // Two states share id 1, which would leave the initial state ambiguous.
    QJsonObject twice = machine("Twice", {"c"}, {});
    twice["states"] = QJsonArray {QJsonObject {{"id", 1}}, QJsonObject {{"id", 1}}};
    const auto factory
        = load(file({noInitial, extensionString, wrongInitial, huge, twice, machine("Good", {"png"}, {})}), &status);
    // The status is a success although five of the six machines were dropped. A caller that has to
    // know whether everything loaded must look at machines(), as the next lines do.
    EXPECT_OK(status) << "the last machine loaded";
    ASSERT_EQ(factory->machines().size(), 1);
    EXPECT_EQ(factory->machines().front()->name(), "Good");
}

// Covers which instruction blocks are accepted and what the left-out fields become. Flags must be
// given as text holding exact names separated by commas, and a block that breaks this rejects its
// whole machine.
TEST_F(PreviewSvcFSMFile, InstructionsReadTheirFlagsAndDefaults)
{
    // The flags and threads are compared only in rows that load, so the rejected rows just carry
    // zeros there.
    struct Case {
        QJsonObject instructions;
        bool loads;
        int flags;
        int threads;
    };
    // Read at run time because the expected thread count of two rows depends on the computer that
    // runs the test.
    const int processors = KXProcessGetNumProcessors();
    const QString both = "kKXImageFormatGetComposite, kKXImageFormatCompositePreview";
    // The first row shows both names combined into 640 and one thread when none is given. The
    // rejected rows have an empty text, a trailing comma, wrong letter case, a number instead of
    // text, and no flags at all. For threads, -1 and 1000 both become the processor count, while 0
    // stays 0.
    const std::vector<Case> cases = {
        {{{"flags", both}, {"queueJob", true}}, true, 640, 1},
        {{{"flags", ""}, {"queueJob", true}}, false, 0, 0},
        {{{"flags", "kKXImageFormatGetComposite,"}, {"queueJob", true}}, false, 0, 0},
        {{{"flags", "kkximageformatgetcomposite"}, {"queueJob", true}}, false, 0, 0},
        {{{"flags", 128}, {"queueJob", true}}, false, 0, 0},
        {{{"queueJob", true}}, false, 0, 0},
        {{{"flags", both}, {"queueJob", true}, {"threads", -1}}, true, 640, processors},
        {{{"flags", both}, {"queueJob", true}, {"threads", 1000}}, true, 640, processors},
        {{{"flags", both}, {"queueJob", true}, {"threads", 0}}, true, 640, 0},
    };
    for (const Case& c : cases) {
        const auto factory = load(file({machine("M", {"jpg"}, c.instructions)}));
        // With one argument the lookup goes by the machine's name, not by an extension.
        KXPreviewSvcFSM* fsm = factory->getStateMachine("M");
        EXPECT_EQ(bool(fsm), c.loads) << QJsonDocument(c.instructions).toJson().constData();
        // The check above does not end the test, so a machine that wrongly failed to load must be
        // skipped here before its pointer is followed.
        if (!fsm || !c.loads)
            continue;
        const KXPreviewSvcFSMInstructions* instructions = fsm->initialState()->instructions();
        EXPECT_EQ(instructions->flags(), c.flags);
        EXPECT_EQ(instructions->threads(), c.threads);
        // No row sets the priority or the two cache settings, so these are the defaults: -1, and
        // true for both.
        EXPECT_EQ(instructions->priority(), -1);
        EXPECT_TRUE(instructions->readFromCache());
        EXPECT_TRUE(instructions->retainInMemory());
        KXPreviewSvcFSMState* found = nullptr;
        // The search takes the combined value of the flags and hands the state back through its
        // second argument, with the result code telling whether one was found.
        EXPECT_OK(fsm->findStateByFlag(640, found));
        EXPECT_EQ(found, fsm->initialState());
    }
    // machine() leaves out an empty instructions object, so this state has no such key at all.
    // That is allowed: the machine loads, and callers must expect a null from instructions().
    const auto empty = load(file({machine("E", {"jpg"}, {})}));
    EXPECT_FALSE(empty->getStateMachine("E")->initialState()->instructions()) << "{} gives no instructions";
}

// Shows the order of choice: the extension is brought to its short lower-case form first, then the
// strategy decides, but only where several machines share the extension.
TEST_F(PreviewSvcFSMFile, MachinesAreChosenByExtensionAndStrategy)
{
    const QJsonObject flags {{"flags", "kKXImageFormatBySize"}, {"queueJob", false}};
    // Two machines share tif and differ only in strategy, while png and jpeg have one machine
    // each.
    const auto factory = load(file({machine("TifS", {"tif"}, flags, "S"), machine("Tif", {"tif"}, flags),
                                    machine("Png", {"png"}, flags), machine("Jpeg", {"jpeg"}, flags)}));
    // With two candidates an unknown strategy gives null; it does not fall back to the machine
    // without a strategy.
    EXPECT_FALSE(factory->getStateMachine("tif", "other"));
    // TIFF is looked up as tif, and the empty strategy picks the machine that names none.
    EXPECT_EQ(factory->getStateMachine("TIFF", {})->name(), "Tif");
    EXPECT_EQ(factory->getStateMachine("tif", "S")->name(), "TifS");
    EXPECT_EQ(factory->getStateMachine("png", "anything")->name(), "Png") << "alone under its extension";
    // The lookup turns jpeg into jpg, but the extension in the file is kept as written. A machine
    // listed under jpeg is therefore never matched by extension and can be reached only by its
    // name, as the next line does.
    EXPECT_FALSE(factory->getStateMachine("jpeg", {})) << "the file must say jpg";
    EXPECT_EQ(factory->getStateMachine("Jpeg")->name(), "Jpeg");
}

TEST_F(PreviewSvcFSMFile, ANewLogLevelReachesEveryMachineListedUnderAnExtension)
{
    // Photo is listed under two extensions and ByName under none. The reload must reach the first
    // and pass over the second, though the factory owns both.
    const auto factory = load(file({machine("Photo", {"jpg", "png"}, {}), machine("ByName", {}, {})}));
    ASSERT_EQ(factory->machines().size(), 2);
    // This is a reference to settings shared by the whole test program, so a change made here
    // would be seen by later tests.
    KXQtLog::LogParams& shared = KXPreviewSvcFSMFactory::fsmLogParams();
    const KXQtLog::LogParams before = shared;
    const KXQtLog::LogParams byNameBefore = factory->getStateMachine("ByName")->logParams();
    shared.level = 3;
    shared.flags = 2;
    factory->reloadLoggingConfig();
    // Put back before the checks, with no assertion in between that could leave early. It also
    // means that the values read below are the machine's own copy, not the shared settings.
    shared = before;
    const auto* photo = factory->getStateMachine("Photo");
    EXPECT_EQ(photo->logParams().level, 3);
    EXPECT_EQ(photo->logParams().flags, 2);
    // A machine reached by name only keeps its level.
    EXPECT_EQ(factory->getStateMachine("ByName")->logParams().level, byNameBefore.level);
    EXPECT_EQ(factory->getStateMachine("ByName")->logParams().flags, byNameBefore.flags);
}

// The memento's pointer to its entry must not own the entry. If it did, the two would hold each
// other and neither would be freed.
TEST_F(PreviewSvcFSMFile, AnEntryThatIsLetGoIsFreedThoughItsMementosPointAtIt)
{
    const auto factory
        = load(file({machine("Png", {"png"}, {{"flags", "kKXImageFormatBySize"}, {"queueJob", false}})}));
    KXPreviewSvcFSM* png = factory->getStateMachine("png", {});
    ASSERT_TRUE(png);
    auto entry = KXMakeShared<KXPreviewSvcEntry>();
    KXPreviewSvcFSMMemento* memento = png->makeMemento(entry.get(), nullptr);
    ASSERT_TRUE(memento);
    // The link is made from both sides: the memento learns its entry here, and the entry learns of
    // the memento on the next line. The second half is what lets the entry clear the first when it
    // goes.
    memento->setEntry(entry.get());
    entry->addFSMMemento(memento);
    // As the engine holds a memento that it may still step after the photo's entry left the cache.
    const KXSharedPtrCpp<KXPreviewSvcFSMMemento> held = KXRetain(memento);
    // This was the only holder of the entry, so the entry is destroyed here. The extra reference
    // taken above keeps the memento readable for the check that follows.
    entry = nullptr;
    EXPECT_FALSE(held->entry()) << "the entry was freed, and told its memento so";
}

// A pass of the engine over a waiting memento must cope with an entry that was freed after the
// memento was handed over.
TEST_F(PreviewSvcFSMFile, TheEngineLeavesAMementoAloneOnceItsEntryIsGone)
{
    // The engine's own machines, which hand a completed memento to it.
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestEntryGone") + "/PreviewSvc.json",
              file({QJsonObject {{"name", "Photo"},
                                 {"extensions", QJsonArray {"jpg"}},
                                 {"initial_state", 1},
                                 {"states", QJsonArray {QJsonObject {{"id", 1}, {"nextStates", QJsonArray {2}}},
                                                        QJsonObject {{"id", 2},
                                                                     {"criteria", QJsonObject {{"lqLoaded", true}}},
                                                                     {"finalState", true}}}}}}));
    const KXSharedPtrCpp<KXPreviewSvcFSMEngine> engine
        = KXAdopt(new KXPreviewSvcFSMEngine(nullptr, CFSTR("KXTestEntryGone")));
    ASSERT_OK(engine->loadStatus());
    // State 1 may lead only to state 2, whose criteria ask about the photo. Moving on would
    // therefore need the entry, which makes the current state a good sign of whether the entry was
    // consulted.
    KXPreviewSvcFSM* fsm = engine->factory()->getStateMachine("jpg", {});
    ASSERT_TRUE(fsm);
    auto entry = KXMakeShared<KXPreviewSvcEntry>();
    KXPreviewSvcFSMMemento* memento = fsm->makeMemento(entry.get(), nullptr);
    memento->setEntry(entry.get());
    entry->addFSMMemento(memento);
    memento->setCurrentState(fsm->state(1));
    const KXSharedPtrCpp<KXPreviewSvcFSMMemento> held = KXRetain(memento);
    // Completing the state is what puts the memento before the engine, so the entry and the
    // current state have to be set by now.
    memento->setStateComplete(true);
    // The photo leaves the cache while its memento waits for the engine, whose pass must not ask the entry.
    entry = nullptr;
    // The pass reports success: a memento without an entry is passed over and is not an error.
    EXPECT_OK(engine->processStates());
    EXPECT_EQ(held->currentState(), fsm->state(1)) << "not moved on by the criteria of a freed entry";
    engine->stop();
}

// A change of strategy takes a memento from its entry while the engine still holds it; the entry may then leave the
// cache before the engine's next pass.
TEST_F(PreviewSvcFSMFile, AMementoTakenFromItsEntryNoLongerReachesIt)
{
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestEntryLeft") + "/PreviewSvc.json",
              file({QJsonObject {{"name", "Photo"},
                                 {"extensions", QJsonArray {"jpg"}},
                                 {"initial_state", 1},
                                 {"states", QJsonArray {QJsonObject {{"id", 1}, {"nextStates", QJsonArray {2}}},
                                                        QJsonObject {{"id", 2},
                                                                     {"criteria", QJsonObject {{"lqLoaded", true}}},
                                                                     {"finalState", true}}}}}}));
    const KXSharedPtrCpp<KXPreviewSvcFSMEngine> engine
        = KXAdopt(new KXPreviewSvcFSMEngine(nullptr, CFSTR("KXTestEntryLeft")));
    ASSERT_OK(engine->loadStatus());
    KXPreviewSvcFSM* fsm = engine->factory()->getStateMachine("jpg", {});
    ASSERT_TRUE(fsm);
    auto entry = KXMakeShared<KXPreviewSvcEntry>();
    KXPreviewSvcFSMMemento* memento = fsm->makeMemento(entry.get(), nullptr);
    memento->setEntry(entry.get());
    entry->addFSMMemento(memento);
    memento->setCurrentState(fsm->state(1));
    const KXSharedPtrCpp<KXPreviewSvcFSMMemento> held = KXRetain(memento);
    memento->setStateComplete(true);
    // Removal has to clear the memento's pointer at once. After it the entry no longer knows this
    // memento, so the entry's destruction could not clear the pointer later.
    entry->removeMemento(memento);
    EXPECT_FALSE(held->entry()) << "the entry no longer owns it, and would not tell it when it goes";
    // Frees the entry while the engine still has the completed memento to look at.
    entry = nullptr;
    EXPECT_OK(engine->processStates());
    EXPECT_EQ(held->currentState(), fsm->state(1)) << "not moved on by the criteria of a freed entry";
    engine->stop();
}

// Each row is an engine's call on what its builder may leave out, and the code it answers instead of following a null.
TEST_F(PreviewSvcFSMFile, TheEngineRefusesWhatItCannotTake)
{
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestNoService") + "/PreviewSvc.json",
              file({QJsonObject {{"name", "Photo"},
                                 {"extensions", QJsonArray {"jpg"}},
                                 {"initial_state", 1},
                                 {"states", QJsonArray {QJsonObject {{"id", 1}, {"finalState", true}}}}}}));
    const KXSharedPtrCpp<KXPreviewSvcFSMEngine> engine
        = KXAdopt(new KXPreviewSvcFSMEngine(nullptr, CFSTR("KXTestNoService")));
    ASSERT_OK(engine->loadStatus());
    KXPreviewSvcFSM* fsm = engine->factory()->getStateMachine("jpg", {});
    ASSERT_TRUE(fsm);
    const auto entry = KXMakeShared<KXPreviewSvcEntry>();
    // The caller owns the reference that makeMemento returns. This memento is never added to the
    // entry, so the test adopts it and releases it at the end.
    const KXSharedPtrCpp<KXPreviewSvcFSMMemento> memento = KXAdopt(fsm->makeMemento(entry.get(), nullptr));
    memento->setEntry(entry.get());
    memento->setCurrentState(fsm->state(1));

    // Each call folds its side condition into the returned code, giving kKXErrUnexpected when the
    // memento was not left as it should be. One comparison per row then checks both.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        // No service to ask whether the memento's first job still runs: it counts as done.
        {"a memento waiting for its first job, on an engine without a service",
         [&] {
             // Any id other than -1 stands for a job still awaited; the step has to reset 7 to -1.
             memento->setInitialJobID(7);
             const int status = engine->processStatesForMemento(memento.get());
             return memento->initialJobID() == -1 ? status : kKXErrUnexpected;
         },
         kKXNoError},
        // No entry to give a catalog key: switched off like any photo of the catalog.
        {"a memento without an entry, past its errors",
         [&] {
             // Neither an entry nor an executor is given, so the step must decide without
             // following either pointer.
             const KXSharedPtrCpp<KXPreviewSvcFSMMemento> alone = KXAdopt(fsm->makeMemento(nullptr, nullptr));
             alone->setCurrentState(fsm->state(1));
             // errors() returns a reference, so the count can be set directly. Eleven is the first
             // count past the limit of ten.
             alone->errors() = 11;
             const int status = engine->processStatesForMemento(alone.get());
             return alone->canProcess() ? kKXErrUnexpected : status;
         },
         kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    engine->stop();
}

/// Counts the instructions it is handed, as the service would queue their job.
class CountingExecutor : public IPreviewSvcFSMExecutor {
public:
    // Reports success but gives the memento no job and does not complete its state, so the next
    // step finds the same work to do again.
    int execute(KXPreviewSvcFSMMemento*, KXPreviewSvcFSMInstructions*) override
    {
        ++mCalls;
        return kKXNoError;
    }
    int mCalls = 0;
};

// Follows one memento through the engine's back-off. After an error a step that comes too early
// does nothing but double the wait, up to 10000 ms; a step that comes late enough runs the work.
// Past ten errors the origin of the photo's key decides whether trying goes on.
TEST_F(PreviewSvcFSMFile, APhotoWhosePreviewsKeepFailingIsTriedLessOftenThenNoMore)
{
    writeFile(KXQtPathUtils::getUserAppDataPathForProduct("KXTestBackOff") + "/PreviewSvc.json",
              file({machine("Photo", {"jpg"}, {{"flags", "kKXImageFormatBySize"}, {"queueJob", true}})}));
    const KXSharedPtrCpp<KXPreviewSvcFSMEngine> engine
        = KXAdopt(new KXPreviewSvcFSMEngine(nullptr, CFSTR("KXTestBackOff")));
    ASSERT_OK(engine->loadStatus());
    KXPreviewSvcFSM* fsm = engine->factory()->getStateMachine("jpg", {});
    ASSERT_TRUE(fsm);
    // A state whose job failed: not complete, no job, so each step runs its work again unless held back.
    const auto start = [&](KXExploreKey::KeyOrigin origin, CountingExecutor& executor) {
        // The entry is returned along with the memento because the memento does not keep it alive.
        // Dropping the first half of the pair would leave the memento without an entry and change
        // what the engine does.
        auto entry = KXMakeShared<KXPreviewSvcEntry>();
        entry->setExploreKey(KXExploreKey(std::string("photo"), origin));
        KXSharedPtrCpp<KXPreviewSvcFSMMemento> memento = KXAdopt(fsm->makeMemento(entry.get(), &executor));
        memento->setEntry(entry.get());
        memento->setUserDescription("crop.jpg");
        memento->setCurrentState(fsm->state(1));
        return std::make_pair(entry, memento);
    };
    // Setting the last try into the past replaces real waiting, so the test needs no sleeps.
    const auto ago = [](int ms) { return QDateTime::currentDateTimeUtc().addMSecs(-ms); };

    CountingExecutor executor;
    const auto [entry, memento] = start(KXExploreKey::kOriginExploreService, executor);
    ASSERT_OK(engine->processStatesForMemento(memento.get()));
    EXPECT_EQ(executor.mCalls, 1) << "no errors: tried at once";
    // A single error is enough to switch the back-off on for the rows below.
    memento->incrementErrors();
    // The calls are a running total that includes the first try above, so a 1 means that the row
    // ran nothing.
    const struct {
        int lastProcessedAgo;
        int64_t timeoutBefore;
        int calls;
        int64_t timeoutAfter;
    } rows[] = {
        {200, 500, 1, 1000},  {900, 1000, 1, 2000},  {0, 8000, 1, 10000},
        {0, 10000, 1, 10000}, {1500, 1000, 2, 1000}, // long enough: tried, the wait kept as it was
    };
    // Only 200 of 500 ms have passed in the first row, so the step is held back and the wait
    // becomes 1000. In the third row 8000 would double to 16000 but stops at 10000. In the last
    // row 1500 ms exceed the wait of 1000, so the work runs and the total rises to 2.
    for (const auto& row : rows) {
        memento->setErrorTimeout(row.timeoutBefore);
        memento->setLastProcessTime(ago(row.lastProcessedAgo));
        EXPECT_OK(engine->processStatesForMemento(memento.get()));
        EXPECT_EQ(executor.mCalls, row.calls) << row.lastProcessedAgo << " ms after, waiting " << row.timeoutBefore;
        EXPECT_EQ(memento->errorTimeout(), row.timeoutAfter)
            << row.lastProcessedAgo << " ms after, waiting " << row.timeoutBefore;
    }
    memento->clearErrors();
    memento->setLastProcessTime(ago(0));
    EXPECT_OK(engine->processStatesForMemento(memento.get()));
    EXPECT_EQ(executor.mCalls, 3) << "no errors: no back-off, however recent the last try";

    // Past ten errors a catalog photo is given up, once, and stays given up.
    memento->errors() = 11;
    // A minute is longer than the longest wait, so only the error count can be what stops the next
    // steps.
    memento->setLastProcessTime(ago(60000));
    {
        const LogCapture log;
        // Stepped twice on purpose: the second step must find the memento switched off and neither
        // run the work nor log again.
        EXPECT_OK(engine->processStatesForMemento(memento.get()));
        EXPECT_OK(engine->processStatesForMemento(memento.get()));
        EXPECT_FALSE(memento->canProcess());
        EXPECT_EQ(executor.mCalls, 3);
        const std::string line = "KXPS: Photo crop.jpg has too many errors to continue.";
        const std::string text = log.text();
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once";
    }

    // A synced photo keeps being tried, held back by the wait.
    CountingExecutor synced;
    // The same eleven errors with another key origin. The entry is named only to keep it alive
    // beside its memento.
    const auto [cloudEntry, cloud] = start(KXExploreKey::kOriginCloudConnect, synced);
    cloud->errors() = 11;
    cloud->setErrorTimeout(500);
    cloud->setLastProcessTime(ago(100));
    // 100 of 500 ms have passed, so this step is held back and doubles the wait to 1000. The later
    // step, 1500 ms after the last try, is past that and runs.
    EXPECT_OK(engine->processStatesForMemento(cloud.get()));
    EXPECT_TRUE(cloud->canProcess());
    EXPECT_EQ(synced.mCalls, 0);
    EXPECT_EQ(cloud->errorTimeout(), 1000);
    cloud->setLastProcessTime(ago(1500));
    EXPECT_OK(engine->processStatesForMemento(cloud.get()));
    EXPECT_EQ(synced.mCalls, 1);
    engine->stop();
}

// Invalidating an entry resets its mementos but does not remove them, so the photo keeps its
// machine and can enter the first state again.
TEST_F(PreviewSvcFSMFile, AnInvalidatedEntrysMachinesStartAgain)
{
    const QJsonObject flags {{"flags", "kKXImageFormatBySize"}, {"queueJob", false}};
    const auto factory = load(file({machine("Png", {"png"}, flags)}));
    KXPreviewSvcFSM* png = factory->getStateMachine("png", {});
    ASSERT_TRUE(png);
    const auto entry = KXMakeShared<KXPreviewSvcEntry>();
    KXPreviewSvcFSMMemento* memento = png->makeMemento(entry.get(), nullptr);
    ASSERT_TRUE(memento);
    memento->setEntry(entry.get());
    entry->addFSMMemento(memento);
    memento->setCurrentState(png->state(1));
    // Makes sure that there is a state to lose; without it the check after invalidate could pass
    // for a memento that never had one.
    ASSERT_TRUE(memento->currentState());
    entry->invalidate(false);
    EXPECT_FALSE(memento->currentState()) << "taken back out of its state";
    EXPECT_EQ(entry->getFSMMementos().size(), 1) << "the machine stays the photo's";
}

} // namespace
