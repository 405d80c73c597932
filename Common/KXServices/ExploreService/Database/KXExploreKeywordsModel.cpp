/*
 * Guards a set of texts with a shared mutex: changes lock it exclusively, while readers share the
 * lock and leave with a copy of their own.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreKeywordsModel.h"

bool KXExploreTextModel::insert(const QString& text, bool notify)
{
    bool inserted = false;
    {
        const std::unique_lock guard(mMutex);
        inserted = mTexts.insert(text).second;
    }
    // A directly connected slot may read the texts back, which would deadlock if the lock were
    // still held here.
    if (inserted && notify) {
        emit updated();
    }
    return inserted;
}

bool KXExploreTextModel::erase(const QString& text)
{
    bool erased = false;
    {
        const std::unique_lock guard(mMutex);
        erased = mTexts.erase(text) > 0;
    }
    if (erased) {
        emit updated();
    }
    return erased;
}

void KXExploreTextModel::assign(const Texts& texts)
{
    {
        const std::unique_lock guard(mMutex);
        if (&texts != &mTexts) {
            mTexts = texts;
        }
    }
    emit updated();
}

KXExploreTextModel::Texts KXExploreTextModel::texts() const
{
    const std::shared_lock guard(mMutex);
    return mTexts;
}
