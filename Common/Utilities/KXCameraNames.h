#pragma once

#include <QString>

/// Turns the maker and model found in a photo's metadata into the pair under which camera data is looked up:
/// "NIKON CORPORATION" and "NIKON D850" become "Nikon" and "D850".
void KXCorrectCameraMakeModel(QString& make, QString& model);
