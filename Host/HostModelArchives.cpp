/*
 * Places model archives in a product's AI-model folder and takes its own copies away again at the
 * end. The constructor finds the folder, each add puts one archive there, and registerAll then
 * tells the service, so it belongs after the last add. The list of copies made decides what the
 * destructor deletes.
 */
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

#include <cerrno>
#include <cstring>

namespace {

/// Copies `source` to `target`, written beside it and renamed there once whole and flushed, so that a copy that fails
/// leaves nothing. Why it failed, in a user's words where the file system tells ("no space left on ..."), else in the
/// system's; empty where it succeeded.
QString copyBeside(const QString& source, const QString& target)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    const int error = hostWriteBeside(target, [&](int handle) {
        for (;;) {
            const QByteArray chunk = from.read(qint64(1) << 20);
            // An empty chunk means either the end of the file or a failed read, and only error()
            // tells them apart; EIO stands for any read failure.
            if (chunk.isEmpty())
                return from.error() != QFileDevice::NoError ? EIO : 0;
            if (const int failed = hostWriteAll(handle, chunk.constData(), size_t(chunk.size())); failed != 0)
                return failed;
        }
    });
    if (error == 0)
        return {};
    const QString said = hostWriteFailure(KXErrorFromErrno(error), target);
    return said.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : said;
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
    // An archive that was in the folder beforehand is not in this list, so the user's own file
    // stays.
    for (const QString& copy : mCopies)
        QFile::remove(copy);
}

void HostModelArchives::add(const QString& path)
{
    // The source has its links resolved for the comparison below, while the target keeps the name
    // as given, even where that is a link's.
    const QString source = QFileInfo(path).canonicalFilePath();
    const QString target = QDir(mFolder).filePath(QFileInfo(path).fileName());
    if (QFileInfo::exists(target)) {
        if (QFileInfo(target).canonicalFilePath() != source)
            throw HostError {QString("another model archive of that name is installed at %1").arg(target)};
        return;
    }
    if (const QString why = copyBeside(source, target); !why.isEmpty())
        throw HostError {QString("cannot put the model archive %1 into %2: %3").arg(path, mFolder, why)};
    // Noted only after a whole copy, so a failed add leaves nothing to remove.
    mCopies << target;
}

void HostModelArchives::registerAll()
{
    hostCheck(KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchives(mProduct),
              "cannot register the model archives");
}
