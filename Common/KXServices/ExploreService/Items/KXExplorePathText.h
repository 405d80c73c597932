#pragma once

#include "Common/Utilities/KXQtPath.h"

/// A path as a catalog item holds it: the text, the folder mark and the volume's identifier, in a third of the size of
/// a `KXQtPath`, of which a catalog would otherwise hold one for each of its items. It holds no access token.
class KXExplorePathText {
public:
    KXExplorePathText() = default;
    explicit KXExplorePathText(const KXQtPath& path)
        : mText(path.path())
        , mVolumeID(path.volumeID())
        , mIsFolder(path.isFolder())
        , mHasVolumeID(!path.volumeIDEmpty())
    {
    }

    const QString& text() const { return mText; }
    bool isEmpty() const { return mText.isEmpty(); }

    /// The path that was given, without its token. Its text is nearly always in the form that a path gives its text,
    /// which making the path again leaves as it is; an edited text that isn't is put back as it was.
    KXQtPath toPath() const
    {
        KXQtPath path;
        if (mHasVolumeID)
            path.setPath(mText, mIsFolder, mVolumeID);
        else
            path.setPath(mText, mIsFolder);
        if (path.path() != mText)
            path.replace(0, int(path.length()), mText);
        return path;
    }

private:
    QString mText;
    uint mVolumeID = 0;
    bool mIsFolder = false;
    bool mHasVolumeID = false;
};
