// stallfs: a pass-through file system for tests of shares that stop answering.
//
//   stallfs <source-dir> <mount-point> --control FILE --log FILE
//
// Mirrors <source-dir> at <mount-point> (foreground, one thread per pending call). Before each call it
// appends "op<TAB>tid<TAB>path" to the log (tid: the calling thread's kernel thread id), then, when the
// path lies under the control file's prefix, sleeps for as long as the control file's delay says:
// the file holds "<milliseconds> [<prefix> [<op>,<op>...]]" (only those operations wait when named, as on a
// share whose attributes answer while its reads hang), is read again while a call sleeps, so lowering the
// delay releases calls already waiting. A waiting call the kernel interrupts (its caller got a signal, or its
// process is ending) fails with EINTR at once, as calls on an NFS or SMB mount can be killed. The kernel
// caches no attribute or entry, so every call arrives here.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Options {
    const char* control = nullptr;
    const char* log = nullptr;
};

std::string gSource;
std::string gControl;
int gLogFd = -1;
std::mutex gLogMutex;

struct Stall {
    long milliseconds = 0;
    std::string prefix;
    std::string ops; // ",op,op," or empty for every operation
};

Stall readControl()
{
    Stall stall;
    FILE* file = std::fopen(gControl.c_str(), "r");
    if (file == nullptr)
        return stall;
    char prefix[4096] = {};
    char ops[512] = {};
    const int fields = std::fscanf(file, "%ld %4095s %511s", &stall.milliseconds, prefix, ops);
    if (fields >= 2)
        stall.prefix = prefix;
    if (fields >= 3)
        stall.ops = std::string(",") + ops + ",";
    std::fclose(file);
    return stall;
}

bool under(const std::string& prefix, const char* path)
{
    if (prefix.empty() || prefix == "/")
        return true;
    const size_t n = prefix.size();
    return std::strncmp(path, prefix.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Logs the call, then waits while the control file asks calls on this path to wait: false when the wait was
// interrupted.
[[nodiscard]] bool arrive(const char* op, const char* path)
{
    const fuse_context* context = fuse_get_context();
    char line[4200];
    const int n = std::snprintf(line, sizeof line, "%s\t%d\t%s\n", op, context != nullptr ? int(context->pid) : 0, path);
    if (gLogFd >= 0 && n > 0) {
        const std::lock_guard lock(gLogMutex);
        [[maybe_unused]] const ssize_t written = ::write(gLogFd, line, size_t(std::min<int>(n, int(sizeof line) - 1)));
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const Stall stall = readControl();
        if (stall.milliseconds <= 0 || !under(stall.prefix, path))
            return true;
        if (!stall.ops.empty() && stall.ops.find(std::string(",") + op + ",") == std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(stall.milliseconds))
            return true;
        if (fuse_interrupted() != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string real(const char* path)
{
    return gSource + path;
}

int result(int rc)
{
    return rc < 0 ? -errno : rc;
}

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (!arrive("getattr", path))
        return -EINTR;
    if (fi != nullptr)
        return result(::fstat(int(fi->fh), st));
    return result(::lstat(real(path).c_str(), st));
}

int opAccess(const char* path, int mask)
{
    if (!arrive("access", path))
        return -EINTR;
    return result(::access(real(path).c_str(), mask));
}

int opReadlink(const char* path, char* buffer, size_t size)
{
    if (!arrive("readlink", path))
        return -EINTR;
    if (size == 0)
        return -EINVAL;
    const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int opOpendir(const char* path, fuse_file_info* fi)
{
    if (!arrive("opendir", path))
        return -EINTR;
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr)
        return -errno;
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    if (!arrive("readdir", path))
        return -EINTR;
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st = {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int opReleasedir(const char* path, fuse_file_info* fi)
{
    // Its file is closed even when interrupted.
    static_cast<void>(arrive("releasedir", path));
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int opMkdir(const char* path, mode_t mode)
{
    if (!arrive("mkdir", path))
        return -EINTR;
    return result(::mkdir(real(path).c_str(), mode));
}

int opUnlink(const char* path)
{
    if (!arrive("unlink", path))
        return -EINTR;
    return result(::unlink(real(path).c_str()));
}

int opRmdir(const char* path)
{
    if (!arrive("rmdir", path))
        return -EINTR;
    return result(::rmdir(real(path).c_str()));
}

int opRename(const char* from, const char* to, unsigned int flags)
{
    if (!arrive("rename", from))
        return -EINTR;
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int opLink(const char* from, const char* to)
{
    if (!arrive("link", from))
        return -EINTR;
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int opChmod(const char* path, mode_t mode, fuse_file_info*)
{
    if (!arrive("chmod", path))
        return -EINTR;
    return result(::chmod(real(path).c_str(), mode));
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (!arrive("truncate", path))
        return -EINTR;
    if (fi != nullptr)
        return result(::ftruncate(int(fi->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int opUtimens(const char* path, const timespec times[2], fuse_file_info*)
{
    if (!arrive("utimens", path))
        return -EINTR;
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int opOpen(const char* path, fuse_file_info* fi)
{
    if (!arrive("open", path))
        return -EINTR;
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (!arrive("create", path))
        return -EINTR;
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int opRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (!arrive("read", path))
        return -EINTR;
    const ssize_t n = ::pread(int(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int opWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (!arrive("write", path))
        return -EINTR;
    const ssize_t n = ::pwrite(int(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int opStatfs(const char* path, struct statvfs* st)
{
    if (!arrive("statfs", path))
        return -EINTR;
    return result(::statvfs(real(path).c_str(), st));
}

int opFlush(const char* path, fuse_file_info*)
{
    if (!arrive("flush", path))
        return -EINTR;
    return 0;
}

int opRelease(const char* path, fuse_file_info* fi)
{
    // Its file is closed even when interrupted.
    static_cast<void>(arrive("release", path));
    ::close(int(fi->fh));
    return 0;
}

int opFsync(const char* path, int, fuse_file_info* fi)
{
    if (!arrive("fsync", path))
        return -EINTR;
    return result(::fsync(int(fi->fh)));
}

void* opInit(fuse_conn_info*, fuse_config* config)
{
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

const fuse_opt kOptions[] = {
    {"--control %s", offsetof(Options, control), 1},
    {"--log %s", offsetof(Options, log), 1},
    FUSE_OPT_END,
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <source-dir> <mount-point> --control FILE --log FILE\n", argv[0]);
        return 2;
    }
    char* source = ::realpath(argv[1], nullptr);
    if (source == nullptr) {
        std::fprintf(stderr, "stallfs: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    gSource = source;
    std::free(source);

    // The source is ours; fuse parses the rest (mount point and options).
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, argv[0]);
    for (int i = 2; i < argc; ++i)
        fuse_opt_add_arg(&args, argv[i]);
    Options options;
    if (fuse_opt_parse(&args, &options, kOptions, nullptr) != 0)
        return 2;
    if (options.control == nullptr || options.log == nullptr) {
        std::fprintf(stderr, "stallfs: --control and --log are needed\n");
        return 2;
    }
    gControl = options.control;
    gLogFd = ::open(options.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (gLogFd < 0) {
        std::fprintf(stderr, "stallfs: %s: %s\n", options.log, std::strerror(errno));
        return 2;
    }
    // A share's server runs on another machine, out of reach of this one's load: here its threads are put
    // before the tests' own where the system lets us, so a call it answers at once is not held for a CPU.
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0)
        errno = 0;
    fuse_opt_add_arg(&args, "-f");
    fuse_opt_add_arg(&args, "-ofsname=stallfs,subtype=stallfs,auto_unmount");
    // A thread for every call that waits, and one more free to take the kernel's interrupts.
    fuse_opt_add_arg(&args, "-omax_threads=1000");

    fuse_operations operations = {};
    operations.getattr = opGetattr;
    operations.readlink = opReadlink;
    operations.mkdir = opMkdir;
    operations.unlink = opUnlink;
    operations.rmdir = opRmdir;
    operations.rename = opRename;
    operations.link = opLink;
    operations.chmod = opChmod;
    operations.truncate = opTruncate;
    operations.open = opOpen;
    operations.read = opRead;
    operations.write = opWrite;
    operations.statfs = opStatfs;
    operations.flush = opFlush;
    operations.release = opRelease;
    operations.fsync = opFsync;
    operations.opendir = opOpendir;
    operations.readdir = opReaddir;
    operations.releasedir = opReleasedir;
    operations.init = opInit;
    operations.access = opAccess;
    operations.create = opCreate;
    operations.utimens = opUtimens;
    const int rc = fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return rc;
}
