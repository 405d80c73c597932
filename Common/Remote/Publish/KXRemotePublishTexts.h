#pragma once

#include <QStringList>

struct __KXMetaData;

/// What a publisher sends of a photo's metadata.
struct KXRemotePublishTexts {
    QString title;
    QString description;
    QStringList keywords;
    bool hasKeywords = false;

    static KXRemotePublishTexts read(const __KXMetaData* metadata);
};
