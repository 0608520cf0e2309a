/*
 * Turns the bytes of a stored crash record back into a CrashRecord. parse() walks the text line by
 * line, splits each line at its first space and hands numeric values to the strict converter above
 * it. The "maps" line is the one way to succeed: it ends the walk and takes the remaining bytes
 * unsplit, so a record cut off before it yields nothing.
 */
#include "CrashRecord.h"

#include <charconv>

namespace {

// Accepts the text only if the conversion uses all of it, so "12x" fails as does an empty value.
// Base 16 demands the "0x" prefix and strips it here, because std::from_chars does not take one.
template <typename T>
bool number(const std::string& text, T& out, int base = 10)
{
    std::string_view view(text);
    if (base == 16) {
        if (view.substr(0, 2) != "0x") {
            return false;
        }
        view.remove_prefix(2);
    }
    if (view.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out, base);
    return error == std::errc() && end == view.data() + view.size();
}

} // namespace

std::optional<CrashRecord> CrashRecord::parse(const std::string& bytes)
{
    if (bytes.size() > kMaxBytes) {
        return std::nullopt;
    }
    CrashRecord record;
    bool haveSignal = false;
    bool haveTime = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line == "maps") {
            record.maps = bytes.substr(pos);
            return haveSignal && haveTime ? std::optional(record) : std::nullopt;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        bool ok = true;
        if (key == "signal") {
            ok = number(value, record.signal) && record.signal > 0 && record.signal < 65;
            haveSignal = ok;
        } else if (key == "code") {
            ok = number(value, record.code);
        } else if (key == "address") {
            ok = number(value, record.address, 16);
        } else if (key == "thread") {
            ok = number(value, record.thread);
        } else if (key == "time") {
            ok = number(value, record.time);
            haveTime = ok;
        } else if (key == "release") {
            record.release = value;
        } else if (key == "frame") {
            std::uint64_t frame = 0;
            ok = number(value, frame, 16);
            // Frames past the limit are parsed and then dropped, so a long backtrace shortens the
            // list but a malformed frame still rejects the record.
            if (ok && record.frames.size() < kMaxFrames) {
                record.frames.push_back(frame);
            }
        }
        // A key that matches no branch leaves ok true, so unknown lines are skipped.
        if (!ok) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
