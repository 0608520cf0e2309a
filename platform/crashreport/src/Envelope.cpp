/*
 * Builds the envelope in one growing byte string, in the order the items are added.
 */
#include "Envelope.h"

Envelope::Envelope(const std::string& eventId, const std::string& dsn)
{
    nlohmann::json header = {{"event_id", eventId}, {"dsn", dsn}};
    mBytes = header.dump() + "\n";
}

void Envelope::addJsonItem(const std::string& type, const nlohmann::json& payload)
{
    // With the replace handler, invalid UTF-8 in the payload becomes a replacement character; the
    // default handler would throw.
    addItem({{"type", type}}, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Envelope::addAttachment(const std::string& filename, const std::string& bytes)
{
    addItem({{"type", "attachment"}, {"filename", filename}}, bytes);
}

void Envelope::addItem(nlohmann::json header, const std::string& payload)
{
    // The length counts the payload's bytes without the newline that follows, so payloads may
    // contain newlines themselves.
    header["length"] = payload.size();
    mBytes += header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    mBytes += "\n";
    mBytes += payload;
    mBytes += "\n";
}
