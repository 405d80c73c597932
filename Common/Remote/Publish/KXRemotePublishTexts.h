#pragma once

#include <QStringList>

struct __KXMetaData;

/// What a publisher sends of a photo's metadata. A field that the metadata holds, even as an empty text, is marked.
struct KXRemotePublishTexts {
    QString title;
    QString description;
    QStringList keywords;
    bool hasTitle = false;
    bool hasDescription = false;
    bool hasKeywords = false;

    static KXRemotePublishTexts read(const __KXMetaData* metadata);
};
