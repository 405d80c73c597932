#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"
#include "Common/Utilities/KXQtPath.h"

#include <algorithm>

/// A path as a catalog item holds it: the text, the folder mark and the volume's identifier, in a third of the size of
/// a `KXQtPath`, of which a catalog would otherwise hold one for each of its items. It holds no access token.
///
/// The text is held in two parts: the folder, up to and with its last "/", which all the items of a folder share
/// (`KXExploreSharedStrings`), and the last component, which the item's name can share (`shareLast`). So a million
/// photos in a few thousand folders keep no text of their paths of their own. A text whose folder isn't shared is held
/// whole.
class KXExplorePathText {
public:
    KXExplorePathText() = default;
    /// `name` is the item's name, whose text the last component takes when they are equal.
    explicit KXExplorePathText(const KXQtPath& path, const QString& name = {})
        : mVolumeID(path.volumeID())
        , mIsFolder(path.isFolder())
        , mHasVolumeID(!path.volumeIDEmpty())
    {
        const QString& text = path.path();
        const qsizetype slash = text.lastIndexOf(u'/');
        if (slash >= 0 && slash + 1 < text.size()) {
            // Looked up in place; the shared copy replaces it, or the whole text does.
            mFolder = QString::fromRawData(text.constData(), slash + 1);
            if (KXExploreSharedStrings::share(mFolder)) {
                const QStringView last = QStringView(text).sliced(slash + 1);
                mLast = last == name ? name : last.toString();
                return;
            }
        }
        mFolder = text;
    }

    /// The whole text, made anew.
    QString text() const { return mLast.isEmpty() ? mFolder : mFolder + mLast; }
    bool isEmpty() const { return mFolder.isEmpty(); }
    qsizetype size() const { return mFolder.size() + mLast.size(); }
    bool equals(QStringView text) const
    {
        return text.size() == size() && text.startsWith(mFolder) && text.sliced(mFolder.size()) == mLast;
    }
    /// Calls `use` with each part of the text in turn.
    template <typename Use>
    void forEachPart(Use use) const
    {
        use(QStringView(mFolder));
        if (!mLast.isEmpty())
            use(QStringView(mLast));
    }
    /// Makes a whole text that points into another's characters a copy of its own.
    void ownText()
    {
        if (mLast.isEmpty() && !mFolder.isEmpty())
            mFolder = QString(mFolder.constData(), mFolder.size());
    }
    /// Holds the last component as `name`'s text, not a copy, when they are equal.
    void shareLast(const QString& name)
    {
        if (!mLast.isEmpty() && mLast == name && mLast.constData() != name.constData())
            mLast = name;
    }

    /// The path that was given, without its token. Its text is nearly always in the form that a path gives its text,
    /// which making the path again leaves as it is; an edited text that isn't is put back as it was.
    KXQtPath toPath() const
    {
        const QString whole = text();
        KXQtPath path;
        if (mHasVolumeID)
            path.setPath(whole, mIsFolder, mVolumeID);
        else
            path.setPath(whole, mIsFolder);
        if (path.path() != whole)
            path.replace(0, int(path.length()), whole);
        return path;
    }

private:
    QString mFolder; ///< The whole text when `mLast` is empty.
    QString mLast;
    uint mVolumeID = 0;
    bool mIsFolder = false;
    bool mHasVolumeID = false;
};
