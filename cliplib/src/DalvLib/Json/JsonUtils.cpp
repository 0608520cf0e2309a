#include "DalvLib/JsonUtils.h"

namespace DalvLib::JsonUtils {

namespace {

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

} // namespace

void replaceStringValues(json& value, const std::function<bool(const std::string& text, std::string& replacement)>& rule)
{
    if (value.is_string()) {
        std::string replacement;
        if (rule(value.get_ref<const std::string&>(), replacement))
            value = std::move(replacement);
    } else if (value.is_array() || value.is_object()) {
        for (auto& element : value)
            replaceStringValues(element, rule);
    }
}

void shortenStringValues(json& value, unsigned int maxLength)
{
    replaceStringValues(value, [maxLength](const std::string& text, std::string& replacement) {
        if (text.size() <= maxLength)
            return false;
        // A cut inside a multi-byte character would leave invalid UTF-8: move it to a boundary.
        std::size_t head = std::min<std::size_t>(4, text.size());
        while (head > 0 && head < text.size() && isContinuation(text[head]))
            --head;
        std::size_t tail = text.size() >= 4 ? text.size() - 4 : 0;
        while (tail < text.size() && isContinuation(text[tail]))
            ++tail;
        replacement = text.substr(0, head) + "[...]" + text.substr(tail);
        return true;
    });
}

} // namespace DalvLib::JsonUtils
