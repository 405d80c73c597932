/*
 * Reads CUBE and 3DL text into colour tables. `readTableText` sorts the lines of either format
 * into keywords, entries of three numbers and a mesh line, without judging them. Each
 * `setupProfile` then checks that the counts agree, and calls `fill` only after that, so a
 * rejected file leaves the table as it was. The functions given to `fill` bring the file's order
 * and range of values into those of the table.
 */
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>

using namespace KXRawMath;

namespace {

/// The contents of a table file, whose lines hold numbers, or a keyword and numbers.
struct TableText {
    // The names point into the bytes that were read, which must outlive this object.
    std::map<std::string_view, std::vector<float>> keywords;
    std::vector<float> entries; ///< The lines of three numbers, one after another.
    std::vector<float> mesh;    ///< The first line of any other count.

    float keyword(std::string_view name, size_t index, float fallback) const
    {
        const auto found = keywords.find(name);
        return found != keywords.end() && index < found->second.size() ? found->second[index] : fallback;
    }

    size_t entryCount() const { return entries.size() / 3; }
};

std::string_view takeWord(std::string_view& line)
{
    constexpr std::string_view kBlanks = " \t";
    // On a line with nothing left the search finds no position, and the minimum turns that into
    // the line's end. The word is then empty, which `toNumber` refuses, and this ends the loop
    // over a line's numbers.
    line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
    const std::string_view word = line.substr(0, line.find_first_of(kBlanks));
    line.remove_prefix(word.size());
    return word;
}

std::optional<float> toNumber(std::string_view word)
{
    // `from_chars` accepts a minus sign but no plus sign.
    if (word.starts_with('+'))
        word.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be a number, so `3D` is none. The negated comparison also refuses NaN,
    // which `from_chars` can read.
    if (error != std::errc() || end != word.data() + word.size() || !(std::abs(value) < 1e9))
        return std::nullopt;
    return float(value);
}

TableText readTableText(const QByteArray& bytes)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string_view rest(bytes.constData(), size_t(bytes.size()));
    if (rest.starts_with(kByteOrderMark))
        rest.remove_prefix(kByteOrderMark.size());

    TableText text;
    std::vector<float> numbers;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
        // Skips the line's end too, which the last line may lack. A CR LF pair yields an extra
        // empty line, which ends up as a keyword without a name and does no harm.
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        line = line.substr(0, line.find('#'));

        const std::string_view first = takeWord(line);
        const std::optional<float> leading = toNumber(first);
        numbers.assign(leading ? 1 : 0, leading.value_or(0));
        while (const std::optional<float> number = toNumber(takeWord(line)))
            numbers.push_back(*number);

        if (!leading)
            text.keywords[first] = numbers;
        else if (numbers.size() == 3)
            text.entries.insert(text.entries.end(), numbers.begin(), numbers.end());
        else if (text.mesh.empty())
            text.mesh = numbers;
    }
    return text;
}

/// Where a colour lies in a CUBE file's table, whose domain need not be 0 to 1.
Color placeInDomain(const TableText& text, std::string_view rangeKeyword, Color color)
{
    const auto place = [&](float value, size_t channel) {
        // A domain keyword gives each channel its own limit; a range keyword has one pair for all
        // three. With a range of 0 to 4, a value of 1 lies at 0.25. An empty or reversed range
        // leaves the value alone, which avoids dividing by zero.
        const float low = text.keyword("DOMAIN_MIN", channel, text.keyword(rangeKeyword, 0, 0));
        const float high = text.keyword("DOMAIN_MAX", channel, text.keyword(rangeKeyword, 1, 1));
        return high > low ? (value - low) / (high - low) : value;
    };
    return {place(color.r, 0), place(color.g, 1), place(color.b, 2)};
}

bool isDimension(size_t size)
{
    return size >= 2 && size <= KXRaw3DLut::kLargestDimension;
}

int latticeIndex(float value, int size)
{
    // `fill` passes index / (size - 1), which may come back slightly low. Rounding makes 6.9999995
    // a 7, where truncation would give 6.
    return int(std::lround(value * float(size - 1)));
}

} // namespace

bool KXRawLutCUBE::setupProfile(const QByteArray& bytes)
{
    constexpr int kWidenedDimension = 33;
    const TableText text = readTableText(bytes);
    const size_t curveSize = size_t(greater(text.keyword("LUT_1D_SIZE", 0, 0), 0));
    const size_t cubeSize = size_t(greater(text.keyword("LUT_3D_SIZE", 0, 0), 0));
    // Curves need two points to interpolate between. The cube's size is checked before it is
    // cubed, which keeps the product small. A file with curves of 1024 points and a cube of 33
    // must have 1024 + 35937 = 36961 entries.
    if (curveSize == 1 || (cubeSize ? !isDimension(cubeSize) : curveSize == 0)
        || text.entryCount() != curveSize + cubeSize * cubeSize * cubeSize) {
        return false;
    }

    // A file with both kinds has the curves first, and applies them first. In its cube, red varies fastest.
    std::array<std::vector<float>, 3> curves;
    for (size_t index = 0; index < 3 * curveSize; ++index)
        curves[index % 3].push_back(text.entries[index]);
    const int size = int(cubeSize);
    KXRaw3DLut cube;
    cube.fill(size, [&](Color c) {
        // Turns the file's order round: in a cube of 33, red 1, green 2 and blue 3 are entry (3 *
        // 33 + 2) * 33 + 1 = 3334.
        const int index = (latticeIndex(c.b, size) * size + latticeIndex(c.g, size)) * size + latticeIndex(c.r, size);
        return load(text.entries.data() + 3 * curveSize, index);
    });

    // A cube alone keeps its size and its lattice points. With curves the table gets at least 33
    // points a side, so a cube of 17 is resampled between its points to follow the curves more
    // closely.
    fill(curveSize ? std::max(size, kWidenedDimension) : size, [&](Color color) {
        if (curveSize) {
            const Color place = placeInDomain(text, "LUT_1D_INPUT_RANGE", color);
            color = {lookUp(curves[0], place.r), lookUp(curves[1], place.g), lookUp(curves[2], place.b)};
        }
        return cubeSize ? cube.map(placeInDomain(text, "LUT_3D_INPUT_RANGE", color)) : color;
    });
    return true;
}

bool KXRawLut3DL::setupProfile(const QByteArray& bytes)
{
    TableText text = readTableText(bytes);
    // The line of a mesh of three points looks like an entry.
    if (text.mesh.empty() && text.entryCount() == 3 * 3 * 3 + 1)
        text.entries.erase(text.entries.begin(), text.entries.begin() + 3);
    // 4913 entries make a cube of 17. Rounding can also hit a near size for a count that is no
    // cube, hence the exact test below.
    const size_t cubeSize = size_t(std::lround(std::cbrt(double(text.entryCount()))));
    if (!isDimension(cubeSize) || text.entryCount() != cubeSize * cubeSize * cubeSize
        || (!text.mesh.empty() && text.mesh.size() != cubeSize)) {
        return false;
    }

    // Unless the file names the depth of its entries, it is the least usual one that holds them all.
    const float highest = *std::max_element(text.entries.begin(), text.entries.end());
    const float guessedBits = highest <= 1 ? 1 : highest < 1024 ? 10 : highest < 4096 ? 12 : highest < 16384 ? 14 : 16;
    // 12 bits divide by 4095. A guess of 1 bit divides by 1, so entries that already run up to 1
    // stay as they are.
    const float scale = 1 / (std::exp2(limit(text.keyword("Mesh", 1, guessedBits), 1, 16)) - 1);
    const int size = int(cubeSize);
    fill(size, [&](Color c) {
        const int index = (latticeIndex(c.r, size) * size + latticeIndex(c.g, size)) * size + latticeIndex(c.b, size);
        return load(text.entries.data(), index) * scale;
    });
    return true;
}
