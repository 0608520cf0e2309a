/*
 * Builds an XML document in one growing string: the constructor puts down the declaration, then
 * open, textElement and close append whole lines. One depth counter, raised by open and lowered by
 * close, sets the indentation, so the caller must pair the two and hand close the matching name;
 * no stack of names is kept.
 */
#pragma once
// The XML text of hash lists: two-space indentation, LF line ends, a final newline, escaped text.
// The chain records a hash of the exact bytes, so the writer is deterministic.

#include <string>
#include <utility>
#include <vector>

namespace DalvHashList {

class XmlWriter {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    XmlWriter() { text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

    void open(const std::string& name, const Attributes& attributes = {}) {
        indent();
        text_ += '<' + name;
        addAttributes(attributes);
        text_ += ">\n";
        ++depth_;
    }
    // The depth drops before indenting, so an element opened at depth 1 gets two spaces before
    // both its tags.
    void close(const std::string& name) {
        --depth_;
        indent();
        text_ += "</" + name + ">\n";
    }
    void textElement(const std::string& name, const std::string& value, const Attributes& attributes = {}) {
        indent();
        text_ += '<' + name;
        addAttributes(attributes);
        text_ += '>';
        text_ += escape(value, false);
        text_ += "</" + name + ">\n";
    }
    const std::string& text() const { return text_; }

    static std::string escape(const std::string& value, bool attribute) {
        std::string out;
        out.reserve(value.size());
        // Output isn't scanned again, so "&lt;" in the input becomes "&amp;lt;" and reads back
        // unchanged.
        for (char c : value) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // Attribute values are delimited by double quotes; element text isn't, so there the
            // quote passes through.
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
            }
        }
        return out;
    }

private:
    void indent() { text_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
    void addAttributes(const Attributes& attributes) {
        for (const auto& [key, value] : attributes) text_ += ' ' + key + "=\"" + escape(value, true) + '"';
    }

    std::string text_;
    int depth_ = 0;
};

} // namespace DalvHashList
