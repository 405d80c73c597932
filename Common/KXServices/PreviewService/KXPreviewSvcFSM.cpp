/*
 * Turns the JSON definitions of preview state machines into linked objects and moves mementos
 * through them. A machine's `load` builds its states, each of which builds its own criteria and
 * instructions, and an error on the way ends the load. After that the machine holds the shared,
 * unchanging graph, while the position of one photo lives in its memento. `nextState` reads that
 * position, asks the evaluator about the candidates' criteria and writes the new position back. It
 * needs a loaded machine, since without an initial state it fails.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcFSM.h"

#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QJsonArray>

#include <limits>

namespace {

/// A value of the wrong JSON type, or a flag name outside the table.
constexpr int kKXErrFSMValue = 1027;
/// A state id given twice in one machine.
constexpr int kKXErrFSMDuplicateState = 1057;

// Reads a whole number without ever failing: 2.0 gives 2, while 2.5, a string, a missing key or a
// number outside the range of int gives 0. Callers therefore can't tell a bad value from a real 0.
int integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    // Range first: converting a number that no int holds is undefined.
    const double number = value.toDouble();
    // Negating the whole test also refuses NaN, for which both comparisons are false.
    if (!(number >= double(std::numeric_limits<int>::min()) && number <= double(std::numeric_limits<int>::max())))
        return 0;
    return number == double(int(number)) ? int(number) : 0;
}

} // namespace

// Criteria

int KXPreviewSvcFSMCriteria::load(const QJsonObject& object)
{
    // Only a JSON `true` becomes 1. A number or a string, even 1 or "true", becomes 0 and so
    // demands that the criterion does not hold.
    for (auto it = object.begin(); it != object.end(); ++it)
        mValues.insert(it.key(), it.value().isBool() && it.value().toBool() ? 1 : 0);
    return kKXNoError;
}

// Instructions

const QList<std::pair<QString, int>>& KXPreviewSvcFSMInstructions::flagNames()
{
    static const QList<std::pair<QString, int>> kNames = {
        {"kKXImageFormatGetMetaData", kKXImageFormatGetMetaData},
        {"kKXImageFormatBySize", kKXImageFormatBySize},
        {"kKXImageFormatExtractThumbnail", kKXImageFormatExtractThumbnail},
        {"kKXImageFormatExtractFullSizePreview", kKXImageFormatExtractFullSizePreview},
        {"kKXImageFormatHonorThumbnailSize", kKXImageFormatHonorThumbnailSize},
        {"kKXImageFormatGetComposite", kKXImageFormatGetComposite},
        {"kKXImageFormatNoImages", kKXImageFormatNoImages},
        {"kKXImageFormatCompositePreview", kKXImageFormatCompositePreview},
        {"kKXImageFormatIgnoreXMPSidecar", kKXImageFormatIgnoreXMPSidecar},
    };
    return kNames;
}

int KXPreviewSvcFSMInstructions::parseFlags(const QString& text)
{
    mFlags = 0;
    // Empty parts are kept so that they fail the lookup below: a trailing or doubled comma is an
    // error, not something skipped. Blanks around a name are fine.
    for (const QString& part : text.split(',', Qt::KeepEmptyParts)) {
        const QString name = part.trimmed();
        bool known = false;
        for (const auto& [flagName, value] : flagNames()) {
            if (name == flagName) {
                mFlags |= value;
                known = true;
                break;
            }
        }
        // One unknown name fails the whole text, though bits of the names before it stay in
        // `mFlags`.
        KX_REQUIRE(known, kKXErrFSMValue);
    }
    return kKXNoError;
}

int KXPreviewSvcFSMInstructions::load(const QJsonObject& object)
{
    // These two keys are mandatory; any other key left out keeps the member's default from the
    // class.
    KX_REQUIRE(object.contains("flags") && object.contains("queueJob"), kKXErrMissingKey);
    // A key that is present but not a boolean sets the field to false, not to its default. So
    // "readFromCache": 1 turns off a field that starts as true.
    const auto flag = [&](const char* key, bool& field) {
        if (object.contains(key))
            field = object.value(key).toBool(false);
    };
    flag("clearFitSize", mClearFitSize);
    flag("retainInMemory", mRetainInMemory);
    if (object.contains("priority"))
        mPriority = integer(object.value("priority"));
    flag("setMagicSize", mSetMagicSize);
    flag("readFromCacheOnly", mReadFromCacheOnly);
    flag("readFromCache", mReadFromCache);
    flag("syncWriteToDiskCache", mSyncWriteToDiskCache);
    if (object.contains("requestingUser"))
        mRequestingUser = object.value("requestingUser").toString();
    flag("alwaysWriteThumbnailToCache", mAlwaysWriteThumbnailToCache);
    if (object.contains("engine"))
        mImplementation = KXImageFormatImplementation(integer(object.value("engine")));
    if (object.contains("threads")) {
        // -1 asks for all processors, and larger requests are capped: with 4 processors, 8 and -1
        // both give 4, while 3 stays 3.
        const int processors = KXProcessGetNumProcessors();
        const int threads = integer(object.value("threads"));
        mThreads = threads == -1 || threads >= processors ? processors : threads;
    }
    flag("queueJob", mQueueJob);
    const QJsonValue flags = object.value("flags");
    KX_REQUIRE(flags.isString(), kKXErrFSMValue);
    KX_TRY(parseFlags(flags.toString()));
    if (object.contains("metaType"))
        mMetaType = integer(object.value("metaType"));
    flag("generateBlurhash", mGenerateBlurhash);
    flag("computeBlurhash", mComputeBlurhash);
    return kKXNoError;
}

// States

int KXPreviewSvcFSMState::load(const QJsonObject& object)
{
    KX_REQUIRE(object.contains("id"), kKXErrMissingKey);
    mId = integer(object.value("id"));
    if (object.contains("description"))
        mDescription = object.value("description").toString();
    if (object.contains("finalState"))
        mFinalState = object.value("finalState").toBool(false);
    if (object.contains("nextStates")) {
        mNextStates.clear();
        for (const QJsonValue& next : object.value("nextStates").toArray())
            mNextStates.append(integer(next));
    }
    // A missing or empty object leaves the criteria null, which `nextState` takes as a state that
    // may be entered unconditionally.
    const QJsonObject criteria = object.value("criteria").toObject();
    if (!criteria.isEmpty()) {
        const KXSharedPtrCpp<KXPreviewSvcFSMCriteria> loaded = KXMakeShared<KXPreviewSvcFSMCriteria>();
        // The result can be ignored because loading criteria has no failing path.
        loaded->load(criteria);
        setCriteria(loaded);
    }
    const QJsonObject instructions = object.value("instructions").toObject();
    // Without instructions the pointer stays null, and `nextState` passes straight through such a
    // state when it is the initial one.
    if (!instructions.isEmpty()) {
        const KXSharedPtrCpp<KXPreviewSvcFSMInstructions> loaded = KXMakeShared<KXPreviewSvcFSMInstructions>();
        KX_TRY(loaded->load(instructions));
        setInstructions(loaded);
    }
    return kKXNoError;
}

// Machines

KXPreviewSvcFSM::KXPreviewSvcFSM(KXPreviewSvcFSMEngine* engine)
    : mEngine(engine)
{
    if (mEngine)
        static_cast<CBaseCore*>(mEngine)->AddRef();
    mLogParams.level = 0;
    mLogParams.flags = 1;
}

KXPreviewSvcFSM::~KXPreviewSvcFSM()
{
    // This pointer is borrowed from `mStates`, so it goes before the states it points into are
    // released.
    mInitialState = nullptr;
    mStates.clear();
    if (mEngine)
        static_cast<CBaseCore*>(mEngine)->Release();
}

void KXPreviewSvcFSM::setLogParams(int level, int flags)
{
    mLogParams.level = level;
    mLogParams.flags = flags;
}

int KXPreviewSvcFSM::addState(KXPreviewSvcFSMState* state)
{
    KX_REQUIRE(state, kKXErrBadParam);
    // Inserting into the map would silently replace the earlier state of that id, so a duplicate
    // is refused.
    KX_REQUIRE(!mStates.contains(state->id()), kKXErrFSMDuplicateState);
    mStates.insert(state->id(), KXRetain(state));
    return kKXNoError;
}

int KXPreviewSvcFSM::findStateByFlag(int flags, KXPreviewSvcFSMState*& found) const
{
    found = nullptr;
    for (const KXSharedPtrCpp<KXPreviewSvcFSMState>& state : mStates) {
        // The flags must be equal, not merely included. A miss shows only as a null `found`, as
        // the status is the same either way.
        if (state->instructions() && state->instructions()->flags() == flags) {
            found = state.get();
            break;
        }
    }
    return kKXNoError;
}

int KXPreviewSvcFSM::load(const QJsonObject& object)
{
    KX_REQUIRE(object.contains("initial_state"), kKXErrMissingKey);
    KX_REQUIRE(object.contains("extensions") || object.contains("name"), kKXErrMissingKey);
    KX_REQUIRE(!object.contains("extensions") || object.value("extensions").isArray(), kKXErrFSMValue);
    mImageType = KXImageFormatType(integer(object.value("type")));
    const int initial = integer(object.value("initial_state"));
    for (const QJsonValue& extension : object.value("extensions").toArray())
        mExtensions.insert(extension.toString());
    if (object.contains("description"))
        mDescription = object.value("description").toString();
    if (object.contains("name"))
        mName = object.value("name").toString();
    if (object.contains("strategy"))
        mStrategy = object.value("strategy").toString();
    if (object.contains("autoUpdate"))
        mAutoUpdate = object.value("autoUpdate").toBool(false);
    for (const QJsonValue& element : object.value("states").toArray()) {
        const KXSharedPtrCpp<KXPreviewSvcFSMState> state = KXMakeShared<KXPreviewSvcFSMState>();
        KX_TRY(state->load(element.toObject()));
        KX_TRY(addState(state));
    }
    // The initial id can be resolved only now that every state is in the map. Ids in `nextStates`
    // aren't checked here; a dangling one surfaces in `nextState`.
    mInitialState = mStates.value(initial).get();
    KX_REQUIRE(mInitialState, kKXErrMissingKey);
    return kKXNoError;
}

bool KXPreviewSvcFSMCriteria::matches(IPreviewSvcFSMCriteriaEvaluator* evaluator, KXPreviewSvcFSMMemento* memento) const
{
    for (auto it = mValues.begin(); it != mValues.end(); ++it) {
        if (!evaluator->matches(it.key(), it.value(), memento))
            return false;
    }
    return true;
}

KXPreviewSvcFSMMemento* KXPreviewSvcFSM::makeMemento(IPreviewSvcFSMCriteriaEvaluator* evaluator,
                                                     IPreviewSvcFSMExecutor* executor)
{
    auto* memento = new KXPreviewSvcFSMMemento(this, evaluator, executor);
    // Only machines marked for automatic update make their mementos known to the engine; the
    // others must be advanced by their callers.
    if (mAutoUpdate && mEngine)
        mEngine->Register(memento);
    return memento;
}

int KXPreviewSvcFSM::nextState(KXPreviewSvcFSMMemento* memento, bool lock, IPreviewSvcFSMCriteriaEvaluator* evaluator,
                               bool& changed, KXPreviewSvcFSMState*& newState)
{
    changed = false;
    newState = nullptr;
    KX_REQUIRE(memento, kKXErrBadParam);
    // Callers that already hold the transition lock pass false, and then it is neither taken nor
    // released here.
    if (lock)
        memento->lockForStateTransition();
    // Every return from here on goes through `finish`, or the lock would stay held. On an error
    // `newState` remains null even if `changed` is already true, so check the status first.
    const auto finish = [&](int status) {
        if (lock)
            memento->unlockForStateTransition();
        if (status == kKXNoError && changed)
            newState = memento->currentState();
        return status;
    };
    const auto log = [&](const QString& text, KXPreviewSvcFSMState* state) {
        KXQtLog::log(1, mLogParams, text, state->description(), "' for ", memento->userDescription());
    };
    // State ids mean something only within their own machine, so a memento of another one is
    // refused.
    if (!mInitialState || memento->stateMachine() != this)
        return finish(KX_LOGGED(kKXErrFailed));
    KXPreviewSvcFSMState* current = memento->currentState();
    // The work of the current state is still pending: success, with nothing changed.
    if (current && !memento->stateComplete())
        return finish(kKXNoError);
    // The first call enters the initial state without testing its criteria. If it has
    // instructions, the call stops there so that they can be carried out; otherwise it goes on to
    // look for a successor, so one call can make two moves.
    if (!current) {
        memento->setCurrentState(mInitialState);
        changed = true;
        log("Setting initial state to '", mInitialState);
        if (mInitialState->instructions())
            return finish(kKXNoError);
        // With neither instructions nor criteria there is nothing to wait for, so the state counts
        // as complete at once.
        if (!mInitialState->criteria())
            memento->setStateComplete(true);
        current = mInitialState;
    }
    if (current->finalState())
        return finish(kKXNoError);
    // The order in the definitions decides: the first candidate that has no criteria or whose
    // criteria hold wins. With [3, 2] and no criteria on 3, state 2 is never tried, so an
    // unconditional fallback belongs last. If none qualifies, the memento stays where it is and
    // the call still succeeds.
    for (const int id : current->nextStates()) {
        KXPreviewSvcFSMState* candidate = state(id);
        if (!candidate)
            return finish(KX_LOGGED(kKXErrNoObject));
        if (!candidate->criteria()) {
            log("No criteria for next state. Transitioning to state '", candidate);
        } else if (candidate->criteria()->matches(evaluator, memento)) {
            log("Transitioning to state '", candidate);
        } else {
            continue;
        }
        memento->setCurrentState(candidate);
        changed = true;
        break;
    }
    return finish(kKXNoError);
}
