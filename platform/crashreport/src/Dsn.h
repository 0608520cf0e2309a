#pragma once

#include <optional>
#include <string>

// The service address: scheme://publickey@host[:port][/path]/project. Gives the envelope endpoint
// and the auth header; nothing else of it is used.
class Dsn {
public:
    static std::optional<Dsn> parse(const std::string& text);

    const std::string& text() const { return mText; }
    const std::string& publicKey() const { return mPublicKey; }
    std::string envelopeUrl() const;
    std::string authHeader() const;

private:
    std::string mText;
    std::string mScheme;
    std::string mPublicKey;
    std::string mHostPort;
    std::string mPath;
    std::string mProject;
};
