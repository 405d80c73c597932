/*
 * Keeps a mutex-guarded list of borrowed context pointers and reports on it, as log lines or as
 * bars drawn over an image. Both reports read the contexts while they hold the list's mutex, so a
 * removal on another thread waits until the report is done. A context must therefore be removed
 * before it is destroyed, or a report would read freed memory.
 */
#include "Common/KXCoreImage/Engine/KXCoreContextStatistics.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>

namespace {

/// How far a context was when it was asked.
struct Progress {
    // The values are read one after another while the context may be running, so they can come
    // from slightly different moments.
    explicit Progress(const KXCoreContext& context)
        : index(context.currentInstructionIndex())
        , count(context.currentInstructionCount())
        , name(context.name().toStdString())
    {
    }

    // With no tile under way the count is 0, and the test avoids dividing by it; 3 of 12 gives
    // 0.25.
    float fraction() const { return count > 0 ? float(index) / float(count) : 0; }

    int index;
    int count;
    std::string name;
};

} // namespace

KXCoreContextStatistics* KXCoreContextStatistics::shared()
{
    // Never deleted, so a context that is destroyed during program exit can still be removed.
    static auto* const instance = new KXCoreContextStatistics;
    return instance;
}

void KXCoreContextStatistics::addContext(KXCoreContext* context)
{
    const std::lock_guard lock(mMutex);
    // Adding a context again keeps its first position.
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

KXSharedPtrCpp<KXCoreImage> KXCoreContextStatistics::createDumpImage(KXCoreImage* image, _KXPointF origin) const
{
    constexpr _KXVec4F kForeground {1, 1, 1, 0.5f};
    constexpr _KXVec4F kBackground {0, 0, 0, 0.5f};
    constexpr _KXPointF kCharacterCell {9, 21};
    // 3 + 9 = 12, which also serves below as the width allowed for each character of the label.
    constexpr float kMargin = int(kCharacterCell.x / 3) + kCharacterCell.x;
    constexpr float kBarWidth = 100;
    constexpr float kBarHeight = 20;
    constexpr float kRowStep = 40;

    KXCoreImageBuilder builder;
    builder.setLatestImage(image);
    const std::lock_guard lock(mMutex);
    int row = 0;
    for (const KXCoreContext* context : mContexts) {
        const Progress progress(*context);
        // Skipped before the row is counted, so idle contexts leave no gap between the bars.
        if (progress.count == 0 || progress.fraction() <= 0)
            continue;
        const float y = origin.y + kRowStep * float(row);
        const std::string label = KXUtilsFormat("%s (%d/%d)", progress.name.c_str(), progress.index, progress.count);
        // A label of 10 characters gives a width of 120 + 100 + 36 = 256, and the height is 44.
        builder.fillRect({origin.x - kMargin, y - kMargin, kMargin * float(label.size()) + kBarWidth + 3 * kMargin,
                          2 * kMargin + kBarHeight},
                         kBackground);
        builder.fillRect({origin.x, y, kBarWidth * progress.fraction(), kBarHeight}, kForeground);
        builder.strokeRect({origin.x, y, kBarWidth, kBarHeight}, kForeground, 3);
        // The label is a nicety: without text, the bars still show the progress.
        builder.setText({origin.x + kBarWidth + 10, y}, kCharacterCell, label.c_str(), kForeground);
        ++row;
    }
    return KXRetain(builder.latestImage());
}
