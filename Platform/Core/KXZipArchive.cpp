#include "Platform/Core/KXZipArchive.h"

#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFString.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

KXZipArchive::KXZipArchive()
    : mArchive(nullptr, &zip_discard)
{
}

KXZipArchive::~KXZipArchive()
{
    closeArchive();
}

bool KXZipArchive::openArchive(CFStringRef path, bool truncate)
{
    closeArchive();

    // Nothing is written before the archive is closed, so a place that can't be written to is caught here.
    const QFileInfo file(CFStringToQString(path));
    if (file.filePath().isEmpty() || file.isDir() || !QFileInfo(file.absolutePath()).isWritable())
        return false;

    const int flags = ZIP_CREATE | (truncate ? ZIP_TRUNCATE : 0);
    mArchive.reset(zip_open(QFile::encodeName(file.filePath()).constData(), flags, nullptr));
    return mArchive != nullptr;
}

KXZipArchive::ZipError KXZipArchive::addToArchive(CFStringRef name, const void* bytes, int64_t count)
{
    if (!mArchive)
        return kNotOpen;
    if (CFStringGetLength(name) == 0 || count < 0 || (!bytes && count > 0))
        return kBadEntry;

    // A source without bytes would never free its buffer.
    void* const memory = count > 0 ? std::malloc(size_t(count)) : nullptr;
    std::unique_ptr<char, decltype(&std::free)> copy(static_cast<char*>(memory), &std::free);
    if (!copy && count > 0)
        return kWriteFailed;
    std::copy_n(static_cast<const char*>(bytes), count, copy.get());

    // The source takes the copy over, and the archive the source, each only on success.
    constexpr int kFreesBuffer = 1;
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> source(
        zip_source_buffer(mArchive.get(), copy.get(), zip_uint64_t(count), kFreesBuffer), &zip_source_free);
    if (!source)
        return kWriteFailed;
    std::ignore = copy.release();

    const zip_int64_t index = zip_file_add(mArchive.get(), name->toStdString().c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return kBadEntry;
    std::ignore = source.release();

    // Model weights hardly shrink, however long it takes.
    constexpr zip_uint32_t kFastestLevel = 1;
    zip_set_file_compression(mArchive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, kFastestLevel);
    return kNoError;
}

KXZipArchive::ZipError KXZipArchive::closeArchive()
{
    auto archive = std::move(mArchive);
    if (!archive)
        return kNotOpen;
    if (zip_close(archive.get()) != 0) {
        KXLogUTF8("KXZipArchive::closeArchive> %s", zip_strerror(archive.get()));
        return kWriteFailed;
    }
    std::ignore = archive.release();
    return kNoError;
}
