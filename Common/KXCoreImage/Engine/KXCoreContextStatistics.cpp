#include "Common/KXCoreImage/Engine/KXCoreContextStatistics.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>

namespace {

/// How far a context was when it was asked.
struct Progress {
    explicit Progress(const KXCoreContext& context)
        : index(context.currentInstructionIndex())
        , count(context.currentInstructionCount())
        , name(context.name().toStdString())
    {
    }

    float fraction() const { return count > 0 ? float(index) / float(count) : 0; }

    int index;
    int count;
    std::string name;
};

} // namespace

KXCoreContextStatistics* KXCoreContextStatistics::shared()
{
    static auto* const instance = new KXCoreContextStatistics;
    return instance;
}

void KXCoreContextStatistics::addContext(KXCoreContext* context)
{
    const std::lock_guard lock(mMutex);
    if (std::ranges::find(mContexts, context) == mContexts.end())
        mContexts.push_back(context);
}

void KXCoreContextStatistics::removeContext(KXCoreContext* context)
{
    const std::lock_guard lock(mMutex);
    mContexts.remove(context);
}

std::list<KXCoreContext*> KXCoreContextStatistics::contextList() const
{
    const std::lock_guard lock(mMutex);
    return mContexts;
}

void KXCoreContextStatistics::dump() const
{
    const std::lock_guard lock(mMutex);
    if (mContexts.size() > 1)
        KXLogUTF8("Currently there are %d working contexts:\n", int(mContexts.size()));
    for (const KXCoreContext* context : mContexts) {
        const Progress progress(*context);
        KXLogUTF8("   (%p) %5.1fpct (%d/%d) %s\n", context, 100 * progress.fraction(), progress.index, progress.count,
                  progress.name.c_str());
    }
}
