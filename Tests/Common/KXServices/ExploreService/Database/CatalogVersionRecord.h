#pragma once

#include <QDir>
#include <QString>
#include <QtGlobal>

#include <leveldb/db.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The catalog's version record as the tests write it themselves, byte by byte, so that the store is checked against
// a writer of their own: 64 bytes, a checksum over the 62 after it first, the record's length at 4, the schema at 8
// and the database's guid from 24.

/// The CRC of ISO 3309 (HDLC), computed bit by bit.
inline quint16 hdlcChecksum(const char* data, size_t size)
{
    quint16 crc = 0xFFFF;
    for (size_t index = 0; index < size; ++index) {
        crc ^= static_cast<unsigned char>(data[index]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return ~crc;
}

/// Stores the version record that a release of `schema` left, with the guid "old-catalog".
inline void putOldVersionRecord(leveldb::DB& database, int schema)
{
    char record[64] = {};
    record[4] = 64;
    record[8] = char(schema);
    memcpy(record + 24, "old-catalog", 11);
    const quint16 sum = hdlcChecksum(record + 2, 62);
    memcpy(record, &sum, 2);
    ASSERT_TRUE(database.Put({}, "VERSION", leveldb::Slice(record, 64)).ok());
}

/// Opens a new catalog database at `folder` for a test to write as an older release left it; null, with the test's
/// failure recorded, where it can't be made.
inline std::unique_ptr<leveldb::DB> createOldCatalogDatabase(const QString& folder)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* raw = nullptr;
    EXPECT_TRUE(leveldb::DB::Open(options, folder.toStdString(), &raw).ok());
    return std::unique_ptr<leveldb::DB>(raw);
}
