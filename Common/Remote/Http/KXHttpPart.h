#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QByteArray>
#include <QMap>
#include <QString>

/// One part of a multipart form: a plain field, or a file when it has a file name.
class KXHttpPart final : public CBaseCore {
public:
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }

    QString filename() const { return mFilename; }
    void setFilename(const QString& filename) { mFilename = filename; }

    QByteArray body() const { return mBody; }
    void setBody(const QByteArray& body) { mBody = body; }

    QMap<QString, QString> headerMap() const { return mHeaders; }
    void setHeader(const QString& name, const QString& value) { mHeaders.insert(name, value); }

private:
    QMap<QString, QString> mHeaders;
    QString mName;
    QByteArray mBody;
    QString mFilename;
};
