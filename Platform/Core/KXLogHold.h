#pragma once

#include <string>
#include <vector>

/// While it lives, the lines that this thread logs are kept in `lines`, in their order, instead of being written; the
/// owner writes them later with `KXLogNoArgs`, or drops them. The innermost of nested holds keeps the lines.
class KXLogHold {
public:
    explicit KXLogHold(std::vector<std::string>& lines);
    ~KXLogHold();

    KXLogHold(const KXLogHold&) = delete;
    KXLogHold& operator=(const KXLogHold&) = delete;

private:
    std::vector<std::string>* mPrevious;
};
