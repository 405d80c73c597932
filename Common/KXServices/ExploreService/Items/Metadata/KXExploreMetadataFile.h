#pragma once

#include <QDateTime>
#include <QJsonObject>

class KXExplorePersistableStream;

/// A sidecar as the catalog last saw it. Its kind, `type`, is the index of its extension in the catalog parameter
/// "MetadataFileExtensions".
class KXExploreMetadataFile {
public:
    static constexpr int kNoType = -1;

    KXExploreMetadataFile() = default;
    KXExploreMetadataFile(int type, unsigned size, const QDateTime& modTime, bool changed)
        : mType(type)
        , mSize(size)
        , mModTime(modTime)
        , mChanged(changed)
    {
    }
    explicit KXExploreMetadataFile(KXExplorePersistableStream& stream) { readBytes(stream); }

    /// Empty for a kind that the list doesn't have.
    static QString extensionForMetafileType(int type);
    /// `kNoType` for an extension that the list doesn't have in just this case.
    static int metafileTypeForExtension(const QString& extension);

    bool isValid() const { return true; }
    int type() const { return mType; }
    unsigned size() const { return mSize; }
    void setSize(unsigned size) { mSize = size; }
    QDateTime modTime() const { return mModTime; }
    void setModTime(const QDateTime& modTime) { mModTime = modTime; }
    /// A mark that is kept for the users of the record.
    bool changed() const { return mChanged; }
    void setChanged(bool changed) { mChanged = changed; }

    int readBytes(KXExplorePersistableStream& stream);
    void writeBytes(KXExplorePersistableStream& stream) const;
    void fromJson(const QJsonObject& json);
    void showJson(QJsonObject& json) const;

private:
    int mType = kNoType;
    unsigned mSize = 0;
    QDateTime mModTime;
    bool mChanged = false;
};
