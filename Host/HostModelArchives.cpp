#include "Host/HostModelArchives.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    if (!QFile::copy(source, target))
        throw HostError {QString("cannot put the model archive %1 into %2").arg(path, mFolder)};
    mCopies << target;
}

void HostModelArchives::registerAll()
{
    hostCheck(KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchives(mProduct),
              "cannot register the model archives");
}
