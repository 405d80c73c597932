#pragma once

#include <QByteArray>
#include <QString>

#include <set>
#include <vector>

/// Presents texts to a C interface as an array of zero-terminated UTF-8 strings with a count. The pointers are valid
/// for as long as the object lives, in a copy too.
class KXStringPtrArray {
public:
    KXStringPtrArray() = default;
    explicit KXStringPtrArray(const std::set<QString>& texts) { append(texts); }
    explicit KXStringPtrArray(const std::vector<QString>& texts) { append(texts); }

    void append(const std::set<QString>& texts) { appendAll(texts); }
    void append(const std::vector<QString>& texts) { appendAll(texts); }

    const char** data() { return mPointers.data(); }
    const char* const* data() const { return mPointers.data(); }
    uint32_t size() const { return static_cast<uint32_t>(mPointers.size()); }

private:
    template <class Texts>
    void appendAll(const Texts& texts)
    {
        for (const QString& text : texts) {
            mPointers.push_back(mTexts.emplace_back(text.toUtf8()).constData());
        }
    }

    std::vector<QByteArray> mTexts; ///< Their bytes are shared, so they stay in place when the vector moves.
    std::vector<const char*> mPointers;
};
