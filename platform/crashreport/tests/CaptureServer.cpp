/*
 * Runs the capture server as a child process and reads back what it recorded. The constructor
 * forks, runs the script with its output on a pipe and blocks until the port arrives as the first
 * line, so the address is usable once the object exists. The server leaves a ".body" and a ".json"
 * file per request in the folder, which requests() pairs by name.
 */
#include "CaptureServer.h"
#include "BuildPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

CaptureServer::CaptureServer(const fs::path& dir, const std::string& mode) : mDir(dir)
{
    fs::create_directories(mDir);
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    mPid = fork();
    if (mPid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(DALV_PYTHON3, DALV_PYTHON3, BuildPaths::captureServer(), mDir.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves the buffers and exit handlers copied from the
        // parent alone.
        _exit(127);
    }
    // The parent must close its write end, or the read below would not see the end of the pipe
    // when the child dies without printing a port.
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(fds[0]);
    mPort = line.empty() ? 0 : std::stoi(line);
    if (mPort == 0) {
        throw std::runtime_error("capture server did not start");
    }
}

CaptureServer::~CaptureServer()
{
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status = 0;
        // Waiting reaps the child, so no zombie process is left.
        waitpid(mPid, &status, 0);
    }
}

std::string CaptureServer::dsn() const { return "http://0123abcd@127.0.0.1:" + std::to_string(mPort) + "/42"; }

std::string CaptureServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<CaptureServer::Request> CaptureServer::requests() const
{
    std::vector<fs::path> bodies;
    for (const auto& entry : fs::directory_iterator(mDir)) {
        if (entry.path().extension() == ".body") {
            bodies.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so the requests are put in the order of their file names.
    std::sort(bodies.begin(), bodies.end());
    std::vector<Request> out;
    for (const auto& bodyPath : bodies) {
        Request request;
        std::ifstream body(bodyPath, std::ios::binary);
        std::stringstream text;
        text << body.rdbuf();
        request.body = text.str();
        fs::path meta = bodyPath;
        meta.replace_extension(".json");
        std::ifstream metaIn(meta);
        const auto json = nlohmann::json::parse(metaIn);
        request.path = json.at("path").get<std::string>();
        request.auth = json.at("headers").value("X-Sentry-Auth", std::string());
        out.push_back(std::move(request));
    }
    return out;
}
