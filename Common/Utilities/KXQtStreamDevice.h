#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QIODevice>

struct __KXStream;

/// Lets Qt's readers and writers work on a stream in memory. The caller opens the device. Reads and writes go on at the
/// stream's own position, which `seek` doesn't move.
class KXQtStreamDevice : public QIODevice {
    Q_OBJECT

public:
    KXQtStreamDevice();

    /// Borrowed.
    __KXStream* getStream() const { return mStream.get(); }

    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* buffer, qint64 maxLength) override;
    qint64 writeData(const char* bytes, qint64 length) override;

private:
    KXSharedPtrC<__KXStream> mStream;
};
