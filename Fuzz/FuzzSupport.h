#pragma once

// What the fuzz targets share: a quiet log, the stack model, and the input as a file for the readers that take one.

#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFURL.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdint>
#include <cstdlib>

/// The host the fuzz targets register the stack model with: it offers everything.
class KXFuzzHostConfig final : public IKXHostConfig {
public:
    QString productName() const override { return "kxfuzz"; }
#define KX_FUZZ_TRUE_QUERY(name)                                                                                       \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_FUZZ_TRUE_QUERY)
#undef KX_FUZZ_TRUE_QUERY
};

/// Runs once before the first input. The readers' logged failures are expected, and would drown libFuzzer's lines. The
/// stack model is registered as a host registers it at start-up, so the stacks that an input holds are read as the
/// model's own classes.
inline bool KXFuzzSetUp()
{
    static const bool done = [] {
        if (!std::getenv("KX_FUZZ_LOG"))
            KXLogSetHandler([](std::string_view) {});
        static KXFuzzHostConfig host;
        PCStackCtrlr::registerModel(&host);
        return true;
    }();
    return done;
}

/// Writes the input to a file of this process's own, named so that a reader that looks at the extension is pleased,
/// and gives its URL. The file is replaced by the next input.
inline CFURLPtr KXFuzzWriteFile(const uint8_t* bytes, size_t size, const QString& name)
{
    static const QString folder = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/kxfuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        return path;
    }();
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (file.write(reinterpret_cast<const char*>(bytes), qint64(size)) != qint64(size))
        std::abort();
    return __CFURL::fromPath(path);
}
