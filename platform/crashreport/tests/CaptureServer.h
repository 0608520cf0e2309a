#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

// The python capture server on an ephemeral 127.0.0.1 port, for the life of the object.
class CaptureServer {
public:
    struct Request {
        std::string path;
        std::string auth;
        std::string body;
    };

    CaptureServer(const std::filesystem::path& dir, const std::string& mode);
    ~CaptureServer();

    int port() const { return mPort; }
    std::string dsn() const;
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

private:
    std::filesystem::path mDir;
    pid_t mPid = -1;
    int mPort = 0;
};
