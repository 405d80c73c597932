/*
 * Reads and writes a configuration document, leaving the creation of its bundles to KXNode, and
 * copies values from one model to another.
 */
#include "Common/Config/KXConfigModel.h"

#include "Common/Config/KXConfigBundle.h"
#include "Platform/Core/KXErrors.h"

#include <QFile>

namespace {

constexpr QLatin1String kKeyVersion("version");

} // namespace

KXConfigModel::KXConfigModel()
{
    mTypeID = kKXConfigModelTypeID;
    // A child whose own class isn't registered becomes a plain bundle, so this type has to be
    // registered before such a document is loaded.
    mChildTypeID = kKXConfigBundleTypeID;
}

int KXConfigModel::createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info)
{
    KX_TRY(KXNode::createInfo(delegate, info));
    info[kKeyVersion] = kFormatVersion;
    return kKXNoError;
}

int KXConfigModel::loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info)
{
    mVersion = info[kKeyVersion].toInt();
    return KX_LOGGED(KXNode::loadInfo(delegate, info));
}

int KXConfigModel::loadPath(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.error();

    QJsonObject info;
    // Text that isn't JSON returns here with the old bundles still in place, since it is loadInfo
    // that removes them.
    KX_TRY(parseInfo(file.readAll(), info));
    // A bundle that can't be read has been logged where it failed, and the bundles before it are kept.
    (void)loadInfo(nullptr, info);
    return kKXNoError;
}

int KXConfigModel::updateModel(const KXConfigModel* other)
{
    KX_REQUIRE(other, kKXErrBadParam);
    for (int index = 0; index < other->childCount(); ++index) {
        const KXNode* theirs = other->nodeAtIndex(index);
        // Null, and so skipped, when this model has no node of that class or the node isn't a
        // bundle.
        if (auto* own = dynamic_cast<KXConfigBundle*>(nodeWithClassID(theirs->classID())))
            own->update(dynamic_cast<const KXConfigBundle*>(theirs));
    }
    return kKXNoError;
}
