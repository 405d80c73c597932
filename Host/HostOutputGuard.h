#pragma once

#include <QString>

#include <utility>
#include <vector>

/// What a command reads, by the name its usage gives it ("IN", "MASK") and its path.
using HostInputs = std::vector<std::pair<QString, QString>>;

/// Throws a `HostError` when OUT is one of the inputs, or the sidecar beside one that holds a photo's settings, by
/// whatever spelling, hard link or symbolic link it names it: writing OUT would replace what the command
/// reads, and a photo overwritten by its own rendering is lost. Where OUT exists, the file it leads to is compared by
/// device and inode; where it does not, by the canonical path of its folder and its name. A command calls it before it
/// writes anything.
void hostRefuseInputAsOutput(const QString& out, const HostInputs& inputs);
