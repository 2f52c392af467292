/*
 * Turns pattern edits into a value tree and back, and unpacks a saved state block into XML.
 * saveEdits packs hits and steps into attribute text, with semicolons between records and spaces
 * between numbers; readEdits takes it apart through forEachRecord and readRecord, then clamps or
 * drops what is out of range. In decode, the bytes must pass the header, UTF-8 and isPlainXml
 * checks before the framework's parser sees them. Nothing here keeps state between calls.
 */
#include "StateCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace state_codec
{
namespace
{
const juce::Identifier editsType { "edits" };
// readEdits skips children of another type, so renaming this loses the lanes in states already
// saved.
const juce::Identifier laneType { "lane" };

// The whole word must be a number: "12x" stops early and "1e999" is out of range, so both give
// nothing. from_chars also accepts "inf" and "nan", which the finite test refuses.
std::optional<double> readNumber (std::string_view text)
{
    double value = 0.0;
    const auto [stop, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// A record with an unreadable word is skipped and the rest still arrive. An empty record, as
// between two semicolons, reaches the function as an empty vector, so callers must check the size
// before indexing.
template <typename Function>
void forEachRecord (const juce::String& text, Function&& function)
{
    // The views below point into this copy, so it has to live until the loop ends.
    const auto all = text.toStdString();
    std::string_view rest (all);
    while (! rest.empty())
    {
        const auto end = rest.find (';');
        if (const auto numbers = readRecord (rest.substr (0, end)))
            function (*numbers);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr (end + 1);
    }
}

} // namespace

juce::Identifier voiceKey (int voice)
{
    return juce::Identifier ("e" + juce::String (voice));
}

// Reads a number more leniently than readNumber does: space around it is trimmed and a leading
// plus, which from_chars refuses, is stepped over. A lone "+" is left in place and fails.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    double value = 0.0;
    const auto* begin = trimmed.data() + (trimmed.size() > 1 && trimmed[0] == '+' ? 1 : 0);
    const auto* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars (begin, end, value);
    if (trimmed.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String plainNumber (double value)
{
    return juce::var (value).toString();
}

// Out-of-range numbers are clamped, and the fallback serves only for text that is no number.
// Clamping happens while the value is still a double, so 1e300 becomes high instead of overflowing
// the cast; 2.9 is cut to 2.
int readInt (const juce::var& value, int low, int high, int fallback)
{
    const auto number = parseNumber (value.toString());
    return number ? (int) juce::jlimit ((double) low, (double) high, std::trunc (*number)) : fallback;
}
// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// offsets survive any number of saves unchanged.
std::string exactNumber (double value)
{
    char text[32];
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value);
    return error == std::errc() ? std::string (text, end) : std::string ("0");
}

// Repeated spaces make empty words, which are passed over. One bad word discards the whole record,
// since the numbers after it would otherwise move into the wrong places.
std::optional<std::vector<double>> readRecord (std::string_view record)
{
    std::vector<double> numbers;
    while (! record.empty())
    {
        const auto space = record.find (' ');
        const auto word = record.substr (0, space);
        if (! word.empty())
        {
            const auto number = readNumber (word);
            if (! number)
                return std::nullopt;
            numbers.push_back (*number);
        }
        record = space == std::string_view::npos ? std::string_view() : record.substr (space + 1);
    }
    return numbers;
}

// Kept hits: "bar step velocity offsetMs note choked flamIndex" records; steps: "cell velocity".
constexpr size_t maximumKeptHits = PatternEdits::maximumBars * PatternEdits::stepsPerBar * 4;
constexpr double maximumOffsetMs = 1000.0;

juce::ValueTree saveEdits (const PatternEdits& edits)
{
    juce::ValueTree tree (editsType);
    for (int v = 0; v < numDrumElements; ++v)
    {
        const auto& lane = edits.lanes[(size_t) v];
        // A lane with nothing set is left out; readEdits starts from default edits, so it comes
        // back as it was.
        if (! lane.locked && ! lane.kept && lane.steps.empty())
            continue;

        juce::ValueTree child (laneType);
        child.setProperty ("voice", v, nullptr);
        child.setProperty ("locked", lane.locked ? 1 : 0, nullptr);
        child.setProperty ("kept", lane.kept ? 1 : 0, nullptr);
        if (lane.kept)
        {
            child.setProperty ("bars", lane.keptBars, nullptr);
            // A hit in bar 0, step 4, velocity 100, 2.5 ms early, note 38, not choked, flamIndex 0
            // becomes "0 4 100 -2.5 38 0 0". The order must match the indexes used in readEdits.
            std::string hits;
            for (const auto& hit : lane.keptHits)
                hits += (hits.empty() ? "" : ";") + std::to_string (hit.bar) + " " + std::to_string (hit.step) + " " + std::to_string (hit.velocity)
                        + " " + exactNumber (hit.offsetMs) + " " + std::to_string (hit.note) + " " + (hit.choked ? "1" : "0") + " "
                        + std::to_string (hit.flamIndex);
            child.setProperty ("hits", juce::String (hits), nullptr);
        }
        std::string steps;
        for (const auto& [cell, velocity] : lane.steps)
            steps += (steps.empty() ? "" : ";") + std::to_string (cell) + " " + std::to_string (velocity);
        child.setProperty ("steps", juce::String (steps), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// Whatever the text holds, the edits come back in range: bad records are skipped.
PatternEdits readEdits (const juce::ValueTree& tree)
{
    PatternEdits edits;
    for (const auto& child : tree)
    {
        if (! child.hasType (laneType))
            continue;
        // A voice that is missing, unreadable or at most -1 comes out as -1, and the lane is
        // skipped before it can index the array.
        const int v = readInt (child.getProperty ("voice", -1), -1, numDrumElements - 1, -1);
        if (v < 0)
            continue;

        auto& lane = edits.lanes[(size_t) v];
        lane.locked = readInt (child.getProperty ("locked", 0), 0, 1, 0) != 0;
        lane.kept = readInt (child.getProperty ("kept", 0), 0, 1, 0) != 0;
        if (lane.kept)
        {
            // Must be read before the hits, because each hit's bar is checked against it.
            lane.keptBars = readInt (child.getProperty ("bars", 1), 1, PatternEdits::maximumBars, 1);
            forEachRecord (child.getProperty ("hits").toString(), [&] (const std::vector<double>& n)
            {
                // A hit with no valid place in the pattern is dropped, while its other values are
                // clamped below. Once the list is full, further hits are dropped too.
                if (n.size() != 7 || lane.keptHits.size() >= maximumKeptHits || n[0] < 0 || n[0] >= lane.keptBars || n[1] < 0
                    || n[1] >= PatternEdits::stepsPerBar)
                    return;
                PatternHit hit;
                hit.bar = (int32_t) n[0];
                hit.step = (int32_t) n[1];
                hit.velocity = (int32_t) std::clamp (n[2], 1.0, 127.0);
                hit.offsetMs = std::clamp (n[3], -maximumOffsetMs, maximumOffsetMs);
                hit.note = (int32_t) std::clamp (n[4], 0.0, 127.0);
                hit.choked = n[5] != 0.0;
                hit.flamIndex = (int32_t) std::clamp (n[6], 0.0, 8.0);
                lane.keptHits.push_back (hit);
            });
        }
        // Steps are read whether or not the lane is kept. Velocity 0 is allowed here, unlike in
        // kept hits, and a cell given twice keeps the later value.
        forEachRecord (child.getProperty ("steps").toString(), [&] (const std::vector<double>& n)
        {
            if (n.size() == 2 && n[0] >= 0 && n[0] < PatternEdits::maximumBars * PatternEdits::stepsPerBar)
                lane.steps[(int32_t) n[0]] = (int32_t) std::clamp (n[1], 0.0, 127.0);
        });
    }
    return edits;
}

// No text, processing instructions or doctype: the framework's parser can loop for ever on some
// malformed input, so it only ever sees this.
bool isPlainXml (const char* text, int length)
{
    // The one cursor, which the lambdas below move forward. After a failure its place means
    // nothing, so every failure ends the whole check.
    int i = 0;
    const auto atEnd = [&] { return i >= length; };
    // Past the end this gives a zero, which matches no expected character, so truncated input
    // fails the tests without a read beyond the buffer.
    const auto peek = [&] (int ahead = 0) { return i + ahead < length ? text[i + ahead] : '\0'; };
    const auto skipSpace = [&] { while (! atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++i; };
    const auto isNameChar = [] (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
    };
    const auto readName = [&]
    {
        const int start = i;
        while (! atEnd() && isNameChar (peek()))
            ++i;
        return i > start;
    };
    // True means the attributes ended at something that cannot start a name; the caller still has
    // to check that it is the right closing character.
    const auto readAttributes = [&]
    {
        for (;;)
        {
            skipSpace();
            if (! isNameChar (peek()))
                return true;
            if (! readName())
                return false;
            skipSpace();
            if (peek() != '=')
                return false;
            ++i;
            skipSpace();
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++i;
            // The cursor advances inside the condition. A '>' may stand in a value, but '<' or a
            // zero byte refuses the document.
            while (! atEnd() && peek() != quote)
                if (peek() == '<' || text[i++] == '\0')
                    return false;
            if (atEnd())
                return false;
            ++i;
        }
    };

    const auto startsWith = [&] (const char* word)
    {
        const auto n = (int) std::strlen (word);
        return length - i >= n && std::memcmp (text + i, word, (size_t) n) == 0;
    };
    // A comment, whose text may not hold "--"; false when it is malformed.
    const auto skipComment = [&]
    {
        // Stepping over the whole opening first keeps its own dashes from counting as the end, so
        // "<!-->" does not close itself.
        i += 4;
        for (; i + 1 < length; ++i)
            if (text[i] == '-' && text[i + 1] == '-')
                return i + 2 < length && text[i + 2] == '>' ? (i += 3, true) : false;
        return false;
    };

    // The declaration, when there is one.
    skipSpace();
    if (startsWith ("<?xml"))
    {
        i += 5;
        if (! readAttributes())
            return false;
        skipSpace();
        if (peek() != '?' || peek (1) != '>')
            return false;
        i += 2;
    }

    // Elements, with a depth count instead of recursion so that deep nesting cannot overflow.
    int depth = 0;
    bool sawRoot = false;

    for (;;)
    {
        skipSpace();
        // The only way to succeed: one root was seen and everything opened was closed. For <a><b
        // x="1"/></a> the depth goes 1, stays 1 at b, then returns to 0.
        if (atEnd())
            return sawRoot && depth == 0;
        if (peek() != '<')
            return false;
        if (startsWith ("<!--"))
        {
            if (! skipComment())
                return false;
            continue;
        }
        ++i;

        if (peek() == '/')
        {
            ++i;
            if (depth == 0 || ! readName())
                return false;
            skipSpace();
            if (peek() != '>')
                return false;
            ++i;
            --depth;
            continue;
        }

        // Refuses a second root. A doctype or processing instruction also fails here, as '!' and
        // '?' cannot start a name.
        if ((depth == 0 && sawRoot) || ! readName() || ! readAttributes())
            return false;
        sawRoot = true;

        if (peek() == '/' && peek (1) == '>')
            i += 2;
        else if (peek() == '>')
        {
            ++i;
            ++depth;
        }
        else
            return false;
    }
}

// Expects four bytes of magic, four of little-endian length, then the text. Returns null for
// whatever fails a check, so callers must test the result.
std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;   // "VC2!", the framework's XML state wrapper

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    // A length above the int range turns negative in the cast and is refused below.
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength <= 0)
        return nullptr;

    // The framework's parser reads past the end of malformed UTF-8 and can loop on malformed XML,
    // so only valid UTF-8 without a stray zero, in plain state XML, is handed to it.
    const auto* text = static_cast<const char*> (data) + 8;
    // The smaller length wins: a 108-byte block that declares 500 is read as 100 bytes of text,
    // and bytes after the declared length are ignored.
    int length = juce::jmin (sizeInBytes - 8, declaredLength);
    if (length > 0 && text[length - 1] == '\0')
        --length;   // a length that counts the closing zero as well
    // isPlainXml wants '<' first, so it would refuse a text that still had its mark.
    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;  // a byte-order mark, as some editors write
        length -= 3;
    }
    // The length is tested first because a text of just a zero or a mark is empty by now. One
    // closing zero was removed above; any other zero refuses the block.
    if (length <= 0 || std::memchr (text, 0, (size_t) length) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (text, length) || ! isPlainXml (text, length))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, length));
}
} // namespace state_codec
