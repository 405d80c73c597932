#include "Host/HostOutputGuard.h"

#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtPath.h"
#include "Host/HostCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

namespace {

/// The device and inode of the file that the path leads to, following links; none where nothing is there.
std::optional<std::pair<dev_t, ino_t>> fileOf(const QString& path)
{
    struct ::stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair {info.st_dev, info.st_ino};
}

/// Where a file would be made at the path: a link that leads nowhere is followed to the name it gives, and what
/// remains is the canonical path of its folder and its name.
QString placeOf(QString path)
{
    // A chain of links that goes round stops here, at the name it has reached.
    for (int links = 0; links < 40; ++links) {
        const QFileInfo file(path);
        if (!file.isSymLink())
            break;
        path = file.symLinkTarget();
    }
    const QFileInfo file(path);
    if (const QString canonical = file.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? file.absolutePath() : folder) + "/" + file.fileName());
}

bool sameFile(const QString& out, const QString& input)
{
    const auto written = fileOf(out);
    if (written)
        return written == fileOf(input);
    return placeOf(out) == placeOf(input);
}

} // namespace

void hostRefuseInputAsOutput(const QString& out, const HostInputs& inputs)
{
    for (const auto& [name, path] : inputs) {
        if (path.isEmpty())
            continue;
        if (sameFile(out, path))
            throw HostError {
                QString("cannot write OUT: %1 is the same file as %2 (%3); writing it would replace %2, so "
                        "give OUT another name")
                    .arg(out, name, path)};
        const QString sidecar = KXNDService::sidecarPathForImage(KXQtPath(QFileInfo(path).absoluteFilePath())).path();
        if (!sidecar.isEmpty() && sameFile(out, sidecar))
            throw HostError {QString("cannot write OUT: %1 is the sidecar %2 that holds the settings of %3; writing it "
                                     "would replace them, so give OUT another name")
                                 .arg(out, sidecar, name)};
    }
}
