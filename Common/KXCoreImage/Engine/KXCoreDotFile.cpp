/*
 * Collects Graphviz statements as text and writes them out as one directed graph. Edges and nodes
 * meet only through equal labels, so the labeller must return the same text for an image on every
 * call. addNodes and addEdges append to mStatements, which save wraps but doesn't clear.
 */
#include "Common/KXCoreImage/Engine/KXCoreDotFile.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXLog.h"

#include <QFile>

KXCoreDotFile::KXCoreDotFile(Labeller label)
    : mLabel(std::move(label))
{
}

std::string KXCoreDotFile::basicLabel(const KXCoreImage* image)
{
    // An image without a description is labelled with the formats of a default one.
    const KXCoreImageDesc desc = image->rootDesc() ? *image->rootDesc() : KXCoreImageDesc();
    return KXUtilsFormat("%s\noutIm:%p\npixel:%s\nstorage:%s\nextent%s", image->name().c_str(), image,
                         KXGPUFormatName(desc.pixelFormat()), KXGPUFormatName(desc.storageFormat()),
                         KXCoreImageUtils::extentStringFromRect(image->extent()).c_str());
}

std::string KXCoreDotFile::quotedLabel(KXCoreImage* image) const
{
    return '"' + mLabel(image) + '"';
}

void KXCoreDotFile::addNodes(const ImageSet& images, const char* style)
{
    for (KXCoreImage* image : images)
        mStatements += quotedLabel(image) + " [" + style + "];\n";
}

void KXCoreDotFile::addEdges(const KXCoreImageGraph& graph)
{
    const auto isPresent = [](KXCoreImage* image) { return image && !KXCoreImageUtils::isNullImage(image); };
    for (const EDGE& edge : graph) {
        // An edge with one end missing still lists the other image, so a lone image appears in the
        // graph. With both missing nothing is written.
        if (isPresent(edge.from) && isPresent(edge.to))
            mStatements += quotedLabel(edge.from) + " -> " + quotedLabel(edge.to) + ";\n";
        else if (KXCoreImage* lone = isPresent(edge.from) ? edge.from : edge.to; isPresent(lone))
            mStatements += quotedLabel(lone) + ";\n";
    }
}

void KXCoreDotFile::save(const QString& folder, const QString& name) const
{
    QFile file(folder + '/' + name + ".dot");
    if (file.open(QIODevice::WriteOnly | QIODevice::Text))
        file.write(QByteArray::fromStdString("digraph G {\nrankdir=BT\n" + mStatements + "}\n"));
}
