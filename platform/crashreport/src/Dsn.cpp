/*
 * Splits a service address into its parts by searching for separators from left to right, then
 * checks the characters of the parts before handing the object out. The endpoint URL and the auth
 * header are put together from those checked parts, so neither has to escape anything.
 */
#include "Dsn.h"

#include <algorithm>
#include <cctype>

namespace {

// An empty string fails, which makes key, host and project mandatory. The cast matters because the
// cctype functions are undefined for negative char values.
bool allOf(const std::string& s, bool (*ok)(unsigned char))
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [ok](char c) { return ok(static_cast<unsigned char>(c)); });
}

bool keyChar(unsigned char c) { return std::isalnum(c) != 0; }
bool hostChar(unsigned char c) { return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'; }
bool pathChar(unsigned char c) { return std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.'; }
bool digit(unsigned char c) { return std::isdigit(c) != 0; }

} // namespace

std::optional<Dsn> Dsn::parse(const std::string& text)
{
    Dsn dsn;
    dsn.mText = text;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) {
        return std::nullopt;
    }
    dsn.mScheme = text.substr(0, schemeEnd);
    if (dsn.mScheme != "https" && dsn.mScheme != "http") {
        return std::nullopt;
    }
    const std::string rest = text.substr(schemeEnd + 3);
    const auto at = rest.find('@');
    if (at == std::string::npos) {
        return std::nullopt;
    }
    dsn.mPublicKey = rest.substr(0, at);
    const std::string afterKey = rest.substr(at + 1);
    const auto slash = afterKey.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    dsn.mHostPort = afterKey.substr(0, slash);
    std::string path = afterKey.substr(slash);
    // Trailing slashes go first so that the last segment is the project: "/sub/42/" becomes
    // "/sub/42", then project "42" and path "/sub". A lone "/" stays and gives an empty project,
    // which is refused below.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto lastSlash = path.rfind('/');
    dsn.mProject = path.substr(lastSlash + 1);
    dsn.mPath = path.substr(0, lastSlash);
    if (!allOf(dsn.mPublicKey, keyChar) || !allOf(dsn.mHostPort, hostChar) || !allOf(dsn.mProject, digit)) {
        return std::nullopt;
    }
    // With "/42" the last slash is at 0 and the path is empty, which is the normal case.
    if (!dsn.mPath.empty() && !allOf(dsn.mPath, pathChar)) {
        return std::nullopt;
    }
    return dsn;
}

std::string Dsn::envelopeUrl() const
{
    return mScheme + "://" + mHostPort + mPath + "/api/" + mProject + "/envelope/";
}

std::string Dsn::authHeader() const
{
    return "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=" + mPublicKey + ", sentry_client=dalv-crashreport/1.0";
}
