#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImageGraph.h"

#include <QString>

#include <functional>
#include <string>

/// Builds the Graphviz file of a filter graph, with the sources at the bottom. A node is known by its label.
class KXCoreDotFile {
public:
    using Labeller = std::function<std::string(KXCoreImage*)>;

    static constexpr const char* kTextureStyle = R"(style=filled,color="darkgreen",fontcolor="white")";

    explicit KXCoreDotFile(Labeller label);

    /// The lines that every label begins with: the image's name, address, formats and extent.
    static std::string basicLabel(const KXCoreImage* image);

    void addNodes(const ImageSet& images, const char* style);
    void addEdges(const KXCoreImageGraph& graph);
    /// Writes "folder/name.dot". A diagnostic file that can't be written is skipped.
    void save(const QString& folder, const QString& name) const;

private:
    std::string quotedLabel(KXCoreImage* image) const;

    Labeller mLabel;
    std::string mStatements;
};
