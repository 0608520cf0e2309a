#include "DalvLib/Look/CdlFiles.h"

#include "DalvLib/ErrorValue.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace DalvLib::Look {

namespace {

// Larger documents are not CDL files.
constexpr std::size_t kMaxCdlBytes = std::size_t(16) << 20;

std::string_view localName(const tinyxml2::XMLElement& e)
{
    const std::string_view name = e.Name();
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const tinyxml2::XMLElement* childNamed(const tinyxml2::XMLElement& parent, std::string_view name)
{
    for (const tinyxml2::XMLElement* c = parent.FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (localName(*c) == name) {
            return c;
        }
    }
    return nullptr;
}

// Depth first in document order, without recursion (documents are outside input).
const tinyxml2::XMLElement* findFirst(const tinyxml2::XMLElement* root, std::string_view name)
{
    const tinyxml2::XMLElement* e = root;
    while (e) {
        if (localName(*e) == name) {
            return e;
        }
        if (const tinyxml2::XMLElement* child = e->FirstChildElement()) {
            e = child;
            continue;
        }
        while (e && !e->NextSiblingElement()) {
            const tinyxml2::XMLNode* parent = e->Parent();
            e = parent ? parent->ToElement() : nullptr;
        }
        if (e) {
            e = e->NextSiblingElement();
        }
    }
    return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next float of the text, after white space.
bool nextFloat(std::string_view& s, float& out)
{
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    std::string_view t = s;
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc()) {
        return false;
    }
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

std::array<float, 3> readTriple(const tinyxml2::XMLElement& sop, const char* name)
{
    const tinyxml2::XMLElement* e = childNamed(sop, name);
    if (!e) {
        DALV_THROW(INVALID_FORMAT, "CDL: missing <" << name << ">");
    }
    const char* text = e->GetText();
    if (!text) {
        DALV_THROW(INVALID_FORMAT, "CDL: empty <" << name << ">");
    }
    std::string_view s = text;
    std::array<float, 3> out{};
    for (float& v : out) {
        if (!nextFloat(s, v)) {
            DALV_THROW(INVALID_FORMAT, "CDL: <" << name << "> must contain three numbers");
        }
    }
    return out;
}

std::string numberText(float v)
{
    char buffer[48];
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(v));
        // printf follows the C locale's decimal point; the document always uses '.'.
        for (char* p = buffer; *p; ++p) {
            if (*p == ',') {
                *p = '.';
            }
        }
        float back = 0;
        const auto [end, ec] = std::from_chars(buffer, buffer + std::strlen(buffer), back);
        if (precision == 9 || (ec == std::errc() && back == v)) {
            break;
        }
    }
    return buffer;
}

std::string tripleText(const std::array<float, 3>& v)
{
    return numberText(v[0]) + " " + numberText(v[1]) + " " + numberText(v[2]);
}

} // namespace

Sdk::Cdl readCdl(const char* text, std::size_t length)
{
    if (length > kMaxCdlBytes) {
        DALV_THROW(INVALID_FORMAT, "CDL: document of " << length << " bytes is larger than the 16 MiB a CDL may have");
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError parsed = document.Parse(text && length > 0 ? text : "", length);
    if (parsed != tinyxml2::XML_SUCCESS) {
        DALV_THROW(INVALID_FORMAT, "CDL: malformed XML (" << tinyxml2::XMLDocument::ErrorIDToName(parsed) << ")");
    }
    const tinyxml2::XMLElement* correction = findFirst(document.FirstChildElement(), "ColorCorrection");
    if (!correction) {
        DALV_THROW(INVALID_FORMAT, "CDL: no <ColorCorrection> found");
    }
    const tinyxml2::XMLElement* sop = childNamed(*correction, "SOPNode");
    if (!sop) {
        DALV_THROW(INVALID_FORMAT, "CDL: <ColorCorrection> has no <SOPNode>");
    }
    Sdk::Cdl cdl;
    cdl.saturation = 1.0f;
    cdl.slope = readTriple(*sop, "Slope");
    cdl.offset = readTriple(*sop, "Offset");
    cdl.power = readTriple(*sop, "Power");
    // The 1.01 schema spells it "SatNode", the ASC's own documents and most tools "SATNode".
    const tinyxml2::XMLElement* sat = childNamed(*correction, "SatNode");
    if (!sat) {
        sat = childNamed(*correction, "SATNode");
    }
    if (!sat) {
        return cdl;
    }
    const tinyxml2::XMLElement* saturation = childNamed(*sat, "Saturation");
    if (!saturation) {
        return cdl;
    }
    const char* satText = saturation->GetText();
    if (!satText) {
        DALV_THROW(INVALID_FORMAT, "CDL: empty <Saturation>");
    }
    std::string_view s = satText;
    if (!nextFloat(s, cdl.saturation)) {
        DALV_THROW(INVALID_FORMAT, "CDL: <Saturation> is not a number");
    }
    return cdl;
}

std::vector<std::uint8_t> writeCdl(const Sdk::Cdl& cdl, const std::string& writerName,
                                   const std::string& inputDescription, const std::string& description,
                                   const std::string& id)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    if (!writerName.empty()) {
        document.InsertEndChild(document.NewComment((" ASC CDL Parameter written by " + writerName + " ").c_str()));
    }
    tinyxml2::XMLElement* root = document.NewElement("ColorDecisionList");
    root->SetAttribute("xmlns", "urn:ASC:CDL:v1.01");
    document.InsertEndChild(root);
    const auto child = [&](tinyxml2::XMLElement* parent, const char* name, const std::string* text) {
        tinyxml2::XMLElement* e = document.NewElement(name);
        if (text) {
            e->SetText(text->c_str());
        }
        parent->InsertEndChild(e);
        return e;
    };
    if (!inputDescription.empty()) {
        child(root, "InputDescription", &inputDescription);
    }
    tinyxml2::XMLElement* correction = child(child(root, "ColorDecision", nullptr), "ColorCorrection", nullptr);
    if (!id.empty()) {
        correction->SetAttribute("id", id.c_str());
    }
    tinyxml2::XMLElement* sop = child(correction, "SOPNode", nullptr);
    if (!description.empty()) {
        child(sop, "Description", &description);
    }
    const std::string slope = tripleText(cdl.slope);
    const std::string offset = tripleText(cdl.offset);
    const std::string power = tripleText(cdl.power);
    child(sop, "Slope", &slope);
    child(sop, "Offset", &offset);
    child(sop, "Power", &power);
    const std::string saturation = numberText(cdl.saturation);
    child(child(correction, "SatNode", nullptr), "Saturation", &saturation);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(printer.CStr());
    const int size = printer.CStrSize();
    return std::vector<std::uint8_t>(bytes, bytes + (size > 0 ? size - 1 : 0));
}

} // namespace DalvLib::Look
