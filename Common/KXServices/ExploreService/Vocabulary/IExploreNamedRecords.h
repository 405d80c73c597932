#pragma once

class QByteArray;
class QString;

/// The part of the catalog database that keeps records by name, beside the items.
class IExploreNamedRecords {
public:
    /// A record that is absent reads as empty, and is no failure.
    virtual int get(const QString& key, QByteArray& value) = 0;
    virtual int put(const QString& key, const QByteArray& value) = 0;

protected:
    ~IExploreNamedRecords() = default;
};
