#pragma once

#include <nlohmann/json.hpp>

#include <string>

// One envelope: a JSON header line, then per item a JSON header with its type and length and the
// payload bytes.
class Envelope {
public:
    Envelope(const std::string& eventId, const std::string& dsn);

    void addJsonItem(const std::string& type, const nlohmann::json& payload);
    void addAttachment(const std::string& filename, const std::string& bytes);

    const std::string& bytes() const { return mBytes; }

private:
    void addItem(nlohmann::json header, const std::string& payload);

    std::string mBytes;
};
