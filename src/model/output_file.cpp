#include "model/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Links followed before the name counts as a loop, as the system counts them.
constexpr int kMaxLinkHops = 40;
// A new file gets these bits less the process's umask, as any file the process creates.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
// The name of the new file repeats at most this much of the target's, so that it stays within
// the longest name a directory entry may have.
constexpr std::size_t kMaxNamePart = 200;
// Names tried for the new file before giving up on finding a free one.
constexpr int kNameAttempts = 100;
// The system takes at most about this much in one write.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
constexpr std::size_t kFirstLinkBytes = 256;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The text of a symbolic link; false when it cannot be read.
bool read_link(const std::string& path, std::string& text) {
    for (std::size_t size = kFirstLinkBytes;; size *= 2) {
        text.resize(size);
        const ssize_t n = readlink(path.c_str(), &text[0], size);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < size) {
            text.resize(static_cast<std::size_t>(n));
            return true;
        }
    }
}

// The name that path leads to once the symbolic links of its last part are followed; a link
// that points nowhere gives the name it points to, where the file will be made.
std::string follow_links(std::string path) {
    std::string text;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !read_link(path, text))
            return path;
        path = !text.empty() && text[0] == '/' ? text : directory_of(path) + text;
    }
    return path;
}

// Makes a new file in the directory of target under a name of its own; -1 with errno set when
// none can be made.
int create_beside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = directory_of(target);
    const std::string part = target.substr(dir.size(), kMaxNamePart);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = dir + "." + part + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) +
               ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Mode mode) {
    if (path.find('\0') != std::string::npos) {
        fail(ENOENT);
        return;
    }
    if (mode == Mode::append) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode);
        if (fd_ < 0) fail(errno);
        return;
    }
    target_ = follow_links(path);
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        fail(errno);
        return;
    }
    const auto open_in_place = [this] {
        fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) fail(errno);
    };
    if (exists && !S_ISREG(st.st_mode)) {
        open_in_place();
        return;
    }
    // A file that may not be written stays as it is, even where its directory would let a new
    // file take its place.
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(errno);
        return;
    }
    fd_ = create_beside(target_, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        if (exists && (error == EACCES || error == EPERM))
            open_in_place();
        else
            fail(error);
        return;
    }
    if (exists && fchmod(fd_, st.st_mode & kPermissionBits) != 0) {
        fail(errno);
        discard();
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::reserve(std::uint64_t bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // The room only, not the size: a write that stops short leaves no tail of zeros.
    if (fd_ >= 0 && !temporary_.empty() && bytes > 0 &&
        bytes <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        (void)fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
    (void)bytes;
#endif
}

void OutputFile::write(const void* bytes, std::size_t n) {
    if (fd_ < 0 || !reason_.empty()) return;
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, std::min(n, kMaxWriteBytes));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            fail(done < 0 ? errno : EIO);
            return;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
}

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    // The file is closed whatever close reports; an interrupted close lost nothing.
    if (close(fd) != 0 && errno != EINTR) fail(errno);
    if (reason_.empty() && !temporary_.empty() && rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(errno);
    if (!reason_.empty()) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::fail(int error) {
    if (reason_.empty()) reason_ = std::strerror(error);
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}
