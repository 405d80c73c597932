#include "Host/HostModelArchives.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// Copies `source` to `target`, written beside it and renamed there once whole and flushed, so that a copy that fails
/// leaves nothing. Why it failed, in a user's words where the file system tells ("no space left on ..."), else in the
/// system's; empty where it succeeded.
QString copyBeside(const QString& source, const QString& target)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    const QString folder = QFileInfo(target).path();
    const QByteArray beside = QFile::encodeName(QDir(folder).filePath(
        QString(".%1.%2").arg(QFileInfo(target).fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8))));
    const auto why = [&](int error) {
        const QString said = hostWriteFailure(KXErrorFromErrno(error), target);
        return said.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : said;
    };
    const int handle = ::open(beside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0)
        return why(errno);
    int error = 0;
    while (error == 0) {
        const QByteArray chunk = from.read(qint64(1) << 20);
        if (chunk.isEmpty()) {
            if (from.error() != QFileDevice::NoError)
                error = EIO;
            break;
        }
        for (qsizetype done = 0; done < chunk.size() && error == 0;) {
            const ssize_t written = ::write(handle, chunk.constData() + done, size_t(chunk.size() - done));
            if (written > 0)
                done += written;
            else if (written < 0 && errno != EINTR)
                error = errno;
            else if (written == 0)
                error = EIO;
        }
    }
    if (error == 0 && ::fsync(handle) != 0)
        error = errno;
    if (::close(handle) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(beside.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(beside.constData());
        return why(error);
    }
    return {};
}

} // namespace

HostModelArchives::HostModelArchives(__KXProduct* product)
    : mProduct(product)
{
    CFURLPtr folder;
    hostCheck(KXProductGetSupportURLCopy(product, true, kKXProductSupportAIModels, nullptr, true, folder.out()),
              "cannot find the AI-model folder");
    mFolder = folder->path();
}

HostModelArchives::~HostModelArchives()
{
    for (const QString& copy : mCopies)
        QFile::remove(copy);
}

void HostModelArchives::add(const QString& path)
{
    const QString source = QFileInfo(path).canonicalFilePath();
    const QString target = QDir(mFolder).filePath(QFileInfo(path).fileName());
    if (QFileInfo::exists(target)) {
        if (QFileInfo(target).canonicalFilePath() != source)
            throw HostError {QString("another model archive of that name is installed at %1").arg(target)};
        return;
    }
    if (const QString why = copyBeside(source, target); !why.isEmpty())
        throw HostError {QString("cannot put the model archive %1 into %2: %3").arg(path, mFolder, why)};
    mCopies << target;
}

void HostModelArchives::registerAll()
{
    hostCheck(KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchives(mProduct),
              "cannot register the model archives");
}
