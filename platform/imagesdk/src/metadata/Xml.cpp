/*
 * Converts a tree of metadata elements to XML text and back. Writing walks the tree recursively
 * and streams into a tinyxml2 printer, while a visitor picks the text form of each property value.
 * Reading parses the whole text into a tinyxml2 document, then builds a new tree from it under
 * limits on depth, element count and properties per element. Names and strings that XML cannot
 * carry unchanged travel as base64 under a separate attribute, so both directions must agree on
 * these markers. The caller's output is assigned only once the complete tree has been read.
 */
#include "UlvoImageSdk/Metadata.h"

#include "metadata/Limits.h"
#include "metadata/PropertyKind.h"
#include "metadata/ValueText.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace UlvoImageSdk::Metadata {

namespace {

using detail::PropertyKind;

// The writer and the reader share these node names, so changing one makes text written earlier
// unreadable.
constexpr const char* kElementNode = "MetaElement";
constexpr const char* kPropertyNode = "Property";
constexpr const char* kItemNode = "Item";

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
std::size_t utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& codePoint)
{
    // The cast matters where char is signed: without it, bytes from 0x80 up would turn negative
    // and break the comparisons.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // The lead byte gives the length and the top bits, and minimum is the smallest code point that
    // needs this length. For C3 A9, the lead C3 gives length 2 and the bits 3; the loop then
    // yields 3 << 6 | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are touched.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below the
    // minimum of 0x80, and F4 90 80 80 decodes to 0x110000.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Whether the text reads back unchanged as XML character data (or, for attributes, as an
// attribute value): valid UTF-8, XML characters only, no carriage return (parsers fold line
// ends), no control characters in attributes, no surrounding white space in text.
bool isPlainXml(std::string_view text, bool attribute)
{
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8Sequence(text, i, cp);
        if (n == 0) {
            return false;
        }
        // XML parsers normalize tabs and newlines in attribute values to spaces, so attributes may
        // hold neither. This test also catches the carriage return and the zero byte, which
        // matters because the printer is handed zero-terminated strings.
        if (cp < 0x20 && (attribute || (cp != '\t' && cp != '\n'))) {
            return false;
        }
        // These two code points are valid UTF-8 but lie outside the XML character range.
        if (cp == 0xFFFE || cp == 0xFFFF) {
            return false;
        }
        i += n;
    }
    // Parsers may drop or trim white space at the ends of text, so only the first and last
    // characters count here: "a b" stays plain, " a" does not. Empty text has neither character
    // and passes.
    if (!attribute && !text.empty()) {
        const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        if (isSpace(text.front()) || isSpace(text.back())) {
            return false;
        }
    }
    return true;
}

std::string base64(std::string_view text)
{
    std::string out;
    detail::appendBase64(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return out;
}

// ---------------------------------------------------------------------------------------
// Writing

class XmlValueWriter final : public IPropertyValueVisitor {
public:
    XmlValueWriter(tinyxml2::XMLPrinter& printer, bool compact) : mPrinter(printer), mCompact(compact) {}

    void visit(bool value) override { text(value ? "true" : "false"); }
    // The one-byte types are widened so that integer() is instantiated with a number type instead
    // of a character type.
    void visit(std::int8_t value) override { integer(static_cast<int>(value)); }
    void visit(std::uint8_t value) override { integer(static_cast<unsigned>(value)); }
    void visit(std::int16_t value) override { integer(value); }
    void visit(std::uint16_t value) override { integer(value); }
    void visit(std::int32_t value) override { integer(value); }
    void visit(std::uint32_t value) override { integer(value); }
    void visit(std::int64_t value) override { integer(value); }
    void visit(std::uint64_t value) override { integer(value); }
    // Both parts are written as stored, without reducing the fraction: 2 and 4 give "2/4".
    void visit(const Types::Rational& value) override
    {
        std::string out;
        detail::appendInteger(out, value.numerator);
        out += '/';
        detail::appendInteger(out, value.denominator);
        text(out);
    }
    void visit(float value) override
    {
        std::string out;
        detail::appendFloat(out, value);
        text(out);
    }
    // The attribute has to come before the text, because the printer accepts attributes only while
    // the start tag is still open. Plain text holds no zero byte, as isPlainXml() refuses it, so
    // passing it on as a C string loses nothing.
    void visit(const char* chars, std::size_t length) override
    {
        const std::string_view value(chars, length);
        if (isPlainXml(value, false)) {
            text(std::string(value));
        } else {
            mPrinter.PushAttribute("encoding", "base64");
            text(base64(value));
        }
    }
    // Blobs are base64 in every case and carry no encoding attribute; the type attribute already
    // tells the reader, which refuses an encoding on anything but a string.
    void visit(const Types::Blob& value) override
    {
        std::string out;
        detail::appendBase64(out, value.data(), value.size());
        text(out);
    }
    // Each blob gets a node of its own, and an empty blob still writes an empty node, so the
    // number and order of the blobs are kept.
    void visit(const Types::BlobArray& value) override
    {
        for (std::size_t i = 0; i < value.size(); ++i) {
            mPrinter.OpenElement(kItemNode, mCompact);
            std::string out;
            detail::appendBase64(out, value.at(i).data(), value.at(i).size());
            if (!out.empty()) {
                mPrinter.PushText(out.c_str());
            }
            mPrinter.CloseElement(mCompact);
        }
    }
    // The separator goes before each value but the first, so there is no trailing space, and an
    // empty array writes no text at all.
    void visit(const Types::FloatArray& value) override
    {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            detail::appendFloat(out, value.data()[i]);
        }
        text(out);
    }
    void visit(const Types::UInt16Array& value) override
    {
        std::string out;
        // A 16-bit value takes at most five digits (65535) plus one separator, so the string does
        // not have to grow in the loop.
        out.reserve(value.size() * 6);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            detail::appendInteger(out, value.data()[i]);
        }
        text(out);
    }
    void visit(const Types::UUID& value) override { text(value.toString().data()); }

private:
    template <typename T>
    void integer(T value)
    {
        std::string out;
        detail::appendInteger(out, value);
        text(out);
    }

    // Skipping empty text leaves the start tag open, so the printer closes the node in its short
    // form. Zero bytes would end the text early, so callers must encode them first.
    void text(const std::string& value)
    {
        if (!value.empty()) {
            mPrinter.PushText(value.c_str());
        }
    }

    // Borrowed, so the printer must outlive this writer; writeElement() makes a fresh writer for
    // each property.
    tinyxml2::XMLPrinter& mPrinter;
    bool mCompact;
};

// An empty name counts as plain and is written as an empty attribute. The copy into a std::string
// supplies the terminator that a string_view does not promise.
void pushName(tinyxml2::XMLPrinter& printer, const char* attribute, const char* encodedAttribute, std::string_view name)
{
    if (isPlainXml(name, true)) {
        printer.PushAttribute(attribute, std::string(name).c_str());
    } else {
        printer.PushAttribute(encodedAttribute, base64(name).c_str());
    }
}

// Writes the element, its properties and then its sub-elements by recursion. On false the printer
// is left with open nodes and partial text, so the caller must discard what it holds.
bool writeElement(tinyxml2::XMLPrinter& printer, const IMetaElement& element, std::size_t depth, bool compact)
{
    // The root has depth 0, so with a limit of 2 the root, its children and its grandchildren
    // pass. The reader applies the same test, so nesting accepted here is accepted there too.
    if (depth > detail::kMaxXmlDepth) {
        return false;
    }
    printer.OpenElement(kElementNode, compact);
    pushName(printer, "tag", "tag64", element.tag());
    for (std::size_t i = 0, n = element.propertyCount(); i < n; ++i) {
        const SharedPtr<IPropertyValue> value = element.propertyValueAt(i);
        printer.OpenElement(kPropertyNode, compact);
        pushName(printer, "name", "name64", element.propertyNameAt(i));
        // The name, the type and any encoding must all be pushed before the value's text, since
        // text ends the start tag. That is why the visitor runs last.
        printer.PushAttribute("type", detail::kindName(detail::kindOf(*value)));
        XmlValueWriter writer(printer, compact);
        value->accept(writer);
        printer.CloseElement(compact);
    }
    for (std::size_t i = 0, n = element.subElementCount(); i < n; ++i) {
        if (!writeElement(printer, *element.subElementAt(i), depth + 1, compact)) {
            return false;
        }
    }
    printer.CloseElement(compact);
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading

class XmlReader {
public:
    // Reads into a local first, so a failure leaves the caller's pointer as it was. The element
    // count carries over between calls, so each document needs a new reader.
    Result read(const tinyxml2::XMLElement& root, SharedPtr<IMetaElement>& out)
    {
        SharedPtr<IMetaElement> element;
        if (Result r = readElement(root, 0, element); !r) {
            return r;
        }
        out = std::move(element);
        return Result::success();
    }

private:
    static Result fail(const tinyxml2::XMLNode& node, const std::string& what)
    {
        return Result(ErrorCode::InvalidFormat,
                      "from_xml: " + what + " (line " + std::to_string(node.GetLineNum()) + ")");
    }

    // Shortens document text for error messages: 45 bytes become the first 40 plus "...", while
    // exactly 40 stay as they are.
    static std::string excerpt(std::string_view text)
    {
        constexpr std::size_t kMax = 40;
        std::string out(text.substr(0, kMax));
        for (char& c : out) {
            // As unsigned values, the bytes of multi-byte characters lie above 0x20 and are kept;
            // as signed ones they would all become question marks.
            if (static_cast<unsigned char>(c) < 0x20) {
                c = '?';
            }
        }
        return text.size() > kMax ? out + "..." : out;
    }

    // Used where only child nodes may carry content, so that white space between them is tolerated
    // and other text is refused. The empty string counts as blank.
    static bool isBlank(const char* text)
    {
        for (; *text; ++text) {
            if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') {
                return false;
            }
        }
        return true;
    }

    // Reads the plain or base64 name attribute; exactly one must be there.
    static Result readName(const tinyxml2::XMLElement& node, const char* attribute, const char* encodedAttribute,
                           std::string& out)
    {
        const char* plain = node.Attribute(attribute);
        const char* encoded = node.Attribute(encodedAttribute);
        // The two sides are equal when both attributes are present or both are missing, so one
        // test covers both errors.
        if ((plain != nullptr) == (encoded != nullptr)) {
            return fail(node, std::string("<") + node.Name() + "> needs exactly one of '" + attribute + "' and '" +
                                  encodedAttribute + "'");
        }
        if (plain) {
            out = plain;
        } else {
            std::vector<std::uint8_t> bytes;
            if (!detail::decodeBase64(encoded, bytes)) {
                return fail(node, std::string("bad base64 in '") + encodedAttribute + "'");
            }
            out.assign(bytes.begin(), bytes.end());
        }
        // A plain attribute arrives as a C string and cannot hold a zero byte, so only the decoded
        // form can fail here: "AA==" decodes to a single zero byte. Hence the message names the
        // encoded attribute.
        if (out.find('\0') != std::string::npos) {
            return fail(node, std::string("'") + encodedAttribute + "' holds a zero byte");
        }
        return Result::success();
    }

    // Unknown attributes are errors rather than ignored, and the comparison is case-sensitive, so
    // a misspelled attribute is reported with its line.
    static Result checkAttributes(const tinyxml2::XMLElement& node, std::initializer_list<const char*> allowed)
    {
        for (const tinyxml2::XMLAttribute* a = node.FirstAttribute(); a; a = a->Next()) {
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&](const char* name) { return std::strcmp(name, a->Name()) == 0; })) {
                return fail(node, std::string("unexpected attribute '") + excerpt(a->Name()) + "' on <" +
                                      node.Name() + ">");
            }
        }
        return Result::success();
    }

    // The character data of a node without element children.
    static Result textOf(const tinyxml2::XMLElement& node, std::string& out)
    {
        // Comments can split character data into several text nodes, which are joined here: "ab",
        // a comment and "cd" give "abcd". CDATA sections count as text as well, and any other
        // child is refused.
        out.clear();
        for (const tinyxml2::XMLNode* child = node.FirstChild(); child; child = child->NextSibling()) {
            if (const tinyxml2::XMLText* text = child->ToText()) {
                out += text->Value();
            } else if (!child->ToComment()) {
                return fail(*child, std::string("unexpected markup in <") + node.Name() + ">");
            }
        }
        return Result::success();
    }

    // Checks the node itself before its children, then handles the children in document order, so
    // properties and sub-elements may be mixed. It calls itself for sub-elements, and the first
    // error ends the whole read.
    Result readElement(const tinyxml2::XMLElement& node, std::size_t depth, SharedPtr<IMetaElement>& out)
    {
        if (std::strcmp(node.Name(), kElementNode) != 0) {
            return fail(node, std::string("expected <") + kElementNode + ">, found <" + excerpt(node.Name()) + ">");
        }
        // Tested before descending further, which bounds the recursion and so the stack.
        if (depth > detail::kMaxXmlDepth) {
            return fail(node, "elements nested deeper than " + std::to_string(detail::kMaxXmlDepth));
        }
        // Counts elements over the whole document, not per parent. With a limit of 3, the fourth
        // element raises the count to 4 and fails.
        if (++mElementCount > detail::kMaxElements) {
            return fail(node, "more than " + std::to_string(detail::kMaxElements) + " elements");
        }
        if (Result r = checkAttributes(node, {"tag", "tag64"}); !r) {
            return r;
        }
        std::string tag;
        if (Result r = readName(node, "tag", "tag64", tag); !r) {
            return r;
        }
        SharedPtr<IMetaElement> element = makeMetaElement(tag.data(), tag.size());
        if (!element) {
            return Result(ErrorCode::OutOfMemory, "from_xml: out of memory");
        }
        for (const tinyxml2::XMLNode* child = node.FirstChild(); child; child = child->NextSibling()) {
            if (const tinyxml2::XMLElement* sub = child->ToElement()) {
                if (std::strcmp(sub->Name(), kPropertyNode) == 0) {
                    // The test runs before the new property is added, so an element may hold
                    // exactly the limit.
                    if (element->propertyCount() >= detail::kMaxPropertiesPerElement) {
                        return fail(*sub, "more than " + std::to_string(detail::kMaxPropertiesPerElement) +
                                              " properties in element '" + excerpt(tag) + "'");
                    }
                    if (Result r = readProperty(*sub, tag, *element); !r) {
                        return r;
                    }
                } else {
                    // Any child that is not a property comes here, and the recursive call refuses
                    // a wrong node name with its own message.
                    SharedPtr<IMetaElement> subElement;
                    if (Result r = readElement(*sub, depth + 1, subElement); !r) {
                        return r;
                    }
                    if (Result r = element->appendSubElement(subElement); !r) {
                        return r;
                    }
                }
            } else if (const tinyxml2::XMLText* text = child->ToText()) {
                if (!isBlank(text->Value())) {
                    return fail(*child, "unexpected text in element '" + excerpt(tag) + "'");
                }
            } else if (!child->ToComment()) {
                return fail(*child, "unexpected markup in element '" + excerpt(tag) + "'");
            }
        }
        out = std::move(element);
        return Result::success();
    }

    // Validates the attributes first, then parses the content according to the type, and adds the
    // property to the element only when everything has succeeded.
    Result readProperty(const tinyxml2::XMLElement& node, const std::string& tag, IMetaElement& element)
    {
        if (Result r = checkAttributes(node, {"name", "name64", "type", "encoding"}); !r) {
            return r;
        }
        std::string name;
        if (Result r = readName(node, "name", "name64", name); !r) {
            return r;
        }
        // An empty property name is refused, whereas an empty element tag is accepted.
        if (name.empty()) {
            return fail(node, "empty property name in element '" + excerpt(tag) + "'");
        }
        const std::string where = "property '" + excerpt(name) + "' of element '" + excerpt(tag) + "'";
        // The lookup uses the decoded name, so "ab" and its base64 form "YWI=" count as the same
        // name within one element.
        if (element.property(name.data(), name.size())) {
            return fail(node, "duplicate " + where);
        }
        const char* typeName = node.Attribute("type");
        // A missing type is treated like an unknown one, and the message then shows an empty type
        // name.
        const PropertyKind kind = typeName ? detail::kindFromName(typeName) : PropertyKind::None;
        if (kind == PropertyKind::None) {
            return fail(node, "unknown type '" + excerpt(typeName ? typeName : "") + "' of " + where);
        }
        const char* encoding = node.Attribute("encoding");
        // Only strings have two spellings, so the attribute is allowed on them alone and base64 is
        // its only value.
        if (encoding && (kind != PropertyKind::String || std::strcmp(encoding, "base64") != 0)) {
            return fail(node, "unexpected encoding '" + excerpt(encoding) + "' of " + where);
        }

        SharedPtr<IPropertyValue> value;
        // This is the one kind whose value lies in child elements; textOf() would refuse them.
        if (kind == PropertyKind::BlobArray) {
            if (Result r = readBlobArray(node, where, value); !r) {
                return r;
            }
        } else {
            std::string text;
            if (Result r = textOf(node, text); !r) {
                return r;
            }
            if (Result r = parseValue(node, kind, encoding != nullptr, text, where, value); !r) {
                return r;
            }
        }
        // Bad values have already returned with an error, so a null value here means that
        // makePropertyValue() could not create one.
        if (!value) {
            return Result(ErrorCode::OutOfMemory, "from_xml: out of memory");
        }
        return element.setProperty(name.data(), name.size(), std::move(value));
    }

    // Takes the item nodes in document order and skips comments and blank text between them. A
    // node without items gives an empty array, which is a valid value.
    static Result readBlobArray(const tinyxml2::XMLElement& node, const std::string& where,
                                SharedPtr<IPropertyValue>& value)
    {
        Types::BlobArray blobs;
        std::vector<std::uint8_t> bytes;
        for (const tinyxml2::XMLNode* child = node.FirstChild(); child; child = child->NextSibling()) {
            if (const tinyxml2::XMLElement* item = child->ToElement()) {
                // Items take no attributes, so any attribute is refused together with a wrong node
                // name.
                if (std::strcmp(item->Name(), kItemNode) != 0 || item->FirstAttribute()) {
                    return fail(*item, "unexpected <" + excerpt(item->Name()) + "> in " + where);
                }
                std::string text;
                if (Result r = textOf(*item, text); !r) {
                    return r;
                }
                // Trimming lets the base64 text stand on lines of its own within the item.
                if (!detail::decodeBase64(detail::trimSpace(text), bytes)) {
                    return fail(*item, "bad base64 item in " + where);
                }
                blobs.append(Types::Blob(bytes.data(), bytes.size()));
            } else if (const tinyxml2::XMLText* text = child->ToText()) {
                if (!isBlank(text->Value())) {
                    return fail(*child, "unexpected text in " + where);
                }
            } else if (!child->ToComment()) {
                return fail(*child, "unexpected markup in " + where);
            }
        }
        value = makePropertyValue(blobs);
        return Result::success();
    }

    // The value is set only on success. The number keeps the exact type T up to
    // makePropertyValue(), so the property gets the type that the document named.
    template <typename T>
    static bool parseNumber(std::string_view text, SharedPtr<IPropertyValue>& value)
    {
        T number{};
        if (!detail::parseInteger(detail::trimSpace(text), number)) {
            return false;
        }
        value = makePropertyValue(number);
        return true;
    }

    // A list of items, each read by parseItem.
    template <typename Array, typename T>
    static bool parseItems(
        std::string_view text, bool (*parseItem)(std::string_view, T&), SharedPtr<IPropertyValue>& value)
    {
        // The array is built on the side and becomes the value only when every item has parsed;
        // one bad item refuses the whole list.
        Array items;
        const bool ok = detail::forEachItem(text, [&](std::string_view item) {
            T number{};
            if (!parseItem(item, number)) {
                return false;
            }
            items.append(number);
            return true;
        });
        if (ok) {
            value = makePropertyValue(items);
        }
        return ok;
    }

    // Each case either sets the value or clears ok, and the shared check at the end turns a
    // cleared ok into one error message.
    static Result parseValue(const tinyxml2::XMLElement& node, PropertyKind kind, bool encoded, const std::string& text,
                             const std::string& where, SharedPtr<IPropertyValue>& value)
    {
        // White space around a value is ignored for every kind but the plain string, where it
        // belongs to the data and the untrimmed text is used.
        const std::string_view trimmed = detail::trimSpace(text);
        bool ok = true;
        switch (kind) {
        case PropertyKind::Bool:
            // Only these exact lower-case words are accepted; "1" and "True" are refused.
            ok = trimmed == "true" || trimmed == "false";
            if (ok) {
                value = makePropertyValue(trimmed == "true");
            }
            break;
        case PropertyKind::Int8: ok = parseNumber<std::int8_t>(text, value); break;
        case PropertyKind::UInt8: ok = parseNumber<std::uint8_t>(text, value); break;
        case PropertyKind::Int16: ok = parseNumber<std::int16_t>(text, value); break;
        case PropertyKind::UInt16: ok = parseNumber<std::uint16_t>(text, value); break;
        case PropertyKind::Int32: ok = parseNumber<std::int32_t>(text, value); break;
        case PropertyKind::UInt32: ok = parseNumber<std::uint32_t>(text, value); break;
        case PropertyKind::Int64: ok = parseNumber<std::int64_t>(text, value); break;
        case PropertyKind::UInt64: ok = parseNumber<std::uint64_t>(text, value); break;
        case PropertyKind::Rational: {
            Types::Rational rational;
            ok = detail::parseRational(trimmed, rational);
            if (ok) {
                value = makePropertyValue(rational);
            }
            break;
        }
        case PropertyKind::Float: {
            float number = 0;
            ok = detail::parseFloat(trimmed, number);
            if (ok) {
                value = makePropertyValue(number);
            }
            break;
        }
        case PropertyKind::String:
            // Base64 text holds no meaningful white space, so the trimmed form is decoded, and the
            // length is passed along because the decoded bytes may include zeros.
            if (encoded) {
                std::vector<std::uint8_t> bytes;
                ok = detail::decodeBase64(trimmed, bytes);
                if (ok) {
                    value = makePropertyValue(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                }
            } else {
                value = makePropertyValue(text.data(), text.size());
            }
            break;
        case PropertyKind::Blob: {
            std::vector<std::uint8_t> bytes;
            ok = detail::decodeBase64(trimmed, bytes);
            if (ok) {
                value = makePropertyValue(Types::Blob(bytes.data(), bytes.size()));
            }
            break;
        }
        case PropertyKind::FloatArray:
            ok = parseItems<Types::FloatArray>(trimmed, &detail::parseFloat, value);
            break;
        case PropertyKind::UInt16Array:
            ok = parseItems<Types::UInt16Array>(trimmed, &detail::parseInteger<std::uint16_t>, value);
            break;
        case PropertyKind::Uuid: {
            Types::UUID uuid;
            // The length is passed because the trimmed view is not zero-terminated at its end.
            ok = Types::UUID::parse(trimmed.data(), trimmed.size(), uuid);
            if (ok) {
                value = makePropertyValue(uuid);
            }
            break;
        }
        // readProperty() sends blob arrays to readBlobArray() and refuses the kind None
        // beforehand, so neither should arrive here; if one does, it is reported as a bad value.
        case PropertyKind::BlobArray:
        case PropertyKind::None: ok = false; break;
        }
        if (!ok) {
            return fail(node, std::string("bad ") + detail::kindName(kind) + " value '" + excerpt(text) + "' of " + where);
        }
        return Result::success();
    }

    // Elements entered so far, across all levels of the tree.
    std::size_t mElementCount = 0;
};

} // namespace

// Returns an empty string when the tree is nested too deeply, so callers can tell failure from
// success, which gives at least the root node.
Types::StringWrapper to_xml(const IMetaElement& element, bool indent)
{
    // Without a file the printer collects the text in memory. The compact flag is also handed
    // down, since each open and close call takes its own.
    tinyxml2::XMLPrinter printer(nullptr, !indent);
    if (!writeElement(printer, element, 0, !indent)) {
        return {};
    }
    const int size = printer.CStrSize();  // includes the terminator
    return size > 1 ? Types::StringWrapper(printer.CStr(), static_cast<std::size_t>(size - 1)) : Types::StringWrapper();
}

// The cheap checks on the raw bytes come first, so that oversized or overly dense input is refused
// before tinyxml2 builds any nodes. On failure, out keeps its former value.
Result from_xml(const char* bytes, std::size_t size, SharedPtr<IMetaElement>& out)
{
    // A null pointer with size 0 is let through as empty text, which the parser then reports as
    // malformed.
    if (!bytes && size > 0) {
        return Result(ErrorCode::InvalidArgument, "from_xml: no text");
    }
    if (size > detail::kMaxXmlBytes) {
        return Result(ErrorCode::InvalidFormat, "from_xml: text of " + std::to_string(size) + " bytes exceeds the limit of " +
                                                    std::to_string(detail::kMaxXmlBytes));
    }
    const std::string_view text(bytes ? bytes : "", size);
    // The parser works on zero-terminated text and would stop at the first zero byte, silently
    // ignoring the rest.
    if (text.find('\0') != std::string_view::npos) {
        return Result(ErrorCode::InvalidFormat, "from_xml: text holds a zero byte");
    }
    // Every tag and comment starts with this character, so the count bounds the number of markup
    // nodes from above. Closing tags count too: a root with one self-closed child has two elements
    // but three of these characters.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > detail::kMaxXmlMarkup) {
        return Result(ErrorCode::InvalidFormat,
                      "from_xml: more than " + std::to_string(detail::kMaxXmlMarkup) + " markup nodes");
    }
    // Entities are decoded, and white space is kept because string values may contain runs of
    // spaces and newlines.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return Result(ErrorCode::InvalidFormat, std::string("from_xml: malformed XML (") + document.ErrorName() +
                                                    ") at line " + std::to_string(document.ErrorLineNum()));
    }
    // Comments, declarations and other markup beside the root are passed over; only a second
    // element or text that is not blank is an error.
    const tinyxml2::XMLElement* root = nullptr;
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLElement* element = node->ToElement()) {
            if (root) {
                return Result(ErrorCode::InvalidFormat, "from_xml: more than one root element (line " +
                                                            std::to_string(element->GetLineNum()) + ")");
            }
            root = element;
        } else if (const tinyxml2::XMLText* t = node->ToText()) {
            if (!detail::trimSpace(t->Value()).empty()) {
                return Result(ErrorCode::InvalidFormat, "from_xml: text outside the root element");
            }
        }
    }
    if (!root) {
        return Result(ErrorCode::InvalidFormat, "from_xml: no root element");
    }
    // A temporary reader starts the element count at zero for each document.
    return XmlReader().read(*root, out);
}

} // namespace UlvoImageSdk::Metadata
