#pragma once

#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"

/// A virtual copy of a photo: it has metadata and edits of its own, but shares the file of its original.
///
/// Each question about the file reads the original through the catalog service, so keep answers that you need often.
/// Without an original they are those of an unknown file.
class KXExploreVersion : public KXExplorePhoto {
public:
    static constexpr int kOriginalAttrID = 6001;

    KXExploreVersion();

    KXExploreVersion* instantiate() const override { return new KXExploreVersion; }
    int copy(KXExploreBaseItem* target) const override;
    QVariant data(int column, int flags) const override;

    /// The guid of the original photo.
    QString original() const;
    void setOriginal(const QString& guid);

    bool isRaw() const override;
    PhotoType getPhotoType() const override;
    RawTier getTier() const override;

protected:
    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    void showJsonSelf(QJsonObject& json) const override;

private:
    KXSharedPtrCpp<KXExplorePhoto> readOriginal(bool allowCloud) const;

    QString mOriginal;
};
