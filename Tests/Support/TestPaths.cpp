#include "Tests/Support/TestSupport.h"

#include <QDir>

// The only file that knows where the checkout lies, so that the others compile alike in every checkout.

QString sourcePath(const QString& relativePath)
{
    return QDir::cleanPath(KX_SOURCE_DIR "/" + relativePath);
}

QString buildPath(const QString& relativePath)
{
    return QDir::cleanPath(KX_BINARY_DIR "/" + relativePath);
}

QString samplePath(const QString& relativePath)
{
    return QDir::cleanPath(qEnvironmentVariable("KX_SAMPLES", sourcePath("../shared/samples")) + '/' + relativePath);
}
