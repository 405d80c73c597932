#pragma once

#include <QStringList>

/// Keeps one copy of the texts that many catalog items repeat, such as the folders of their paths. An item that reads
/// or sets such a text takes the kept copy, so a library of a million photos in a few thousand folders holds each
/// folder a few times instead of a million. Texts stay kept until the program ends, in blocks that are never freed, so
/// the copies handed out carry no count of references that their threads would share; the number kept is bounded, and
/// beyond it a text is simply not shared. Any thread may call these.
namespace KXExploreSharedStrings {

/// Replaces `text` with the kept copy of an equal text, keeping it if there is none yet. False when the text isn't
/// kept: an empty or long one, or one past the bound.
bool share(QString& text);
/// The same for a list, whose entries are shared too.
void share(QStringList& list);

/// One copy of `text` for all equal texts, which lives until the program ends: for the few names that every item of a
/// kind holds, which it can then hold as a pointer.
const QString& kept(const QString& text);

} // namespace KXExploreSharedStrings
