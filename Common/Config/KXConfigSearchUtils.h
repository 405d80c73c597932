#pragma once

#include <QString>

/// The forgiving word search of a settings screen.
struct KXConfigSearchUtils {
    /// Lower-case words with one space between them; camelCase and punctuation both part words.
    static QString normalize(const QString& text);
    /// Whether every word of the query has its letters, in order, within one word of the text: "ctx" finds "context".
    static bool matches(const QString& query, const QString& text);
};
