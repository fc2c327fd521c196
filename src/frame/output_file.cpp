#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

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
// What a replacing file takes over of the old one's mode: a write in place would clear the
// set-user-ID and set-group-ID bits, so the new content does not get them either.
constexpr mode_t kKeptModeBits = 07777 & ~(S_ISUID | S_ISGID);
// The name of the new file repeats at most this much of the target's, so that it stays within
// the longest name a directory entry may have.
constexpr std::size_t kMaxNamePart = 200;
// Names tried for the new file before giving up on finding a free one.
constexpr int kNameAttempts = 100;
// The system takes at most about this much in one write.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
constexpr std::size_t kFirstLinkBytes = 256;
// Bytes moved at a time when a finished new file is copied into its target.
constexpr std::size_t kCopyBytes = std::size_t{1} << 16;
#if defined(__linux__)
constexpr long kProcFileSystem = 0x9fa0;  // the f_type of /proc
#endif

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

// True for a link of /proc that stands for an open file descriptor (/proc/PID/fd/N, which
// /dev/fd/N and /dev/stdout lead to): its text ("pipe:[123]", "/x (deleted)") names no path,
// and only opening the link itself reaches the file.
bool is_descriptor_link(const std::string& path) {
#if defined(__linux__)
    const std::string dir = directory_of(path);
    struct statfs fs;
    return statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == kProcFileSystem;
#else
    (void)path;
    return false;
#endif
}

// The name that path leads to once the symbolic links of its last part are followed; a link
// that points nowhere gives the name it points to, where the file will be made. A link of an
// open file descriptor is not followed; `descriptor` then says so.
std::string follow_links(std::string path, bool& descriptor) {
    descriptor = false;
    std::string text;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (is_descriptor_link(path)) {
            descriptor = true;
            return path;
        }
        if (!read_link(path, text)) return path;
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

// Whether a new file beside target failed for a reason that leaves writing the target itself:
// no right to add a name to the directory, no free inode (a full disk is no such reason: the
// target's old bytes would go for nothing), or no room in a path for the longer name.
bool beside_refused(int error, const std::string& target) {
    switch (error) {
        case EACCES:
        case EPERM:
        case ENAMETOOLONG:
            return true;
        case ENOSPC: {
            const std::string dir = directory_of(target);
            struct statvfs fs;
            return statvfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 &&
                   (fs.f_favail == 0 || fs.f_ffree == 0);
        }
        default:
            return false;
    }
}

// Gives the new file the owner and group of the file it replaces, where the process may; a
// file of another owner that the process may write but not give away becomes the process's.
void keep_owner(int fd, const struct stat& old) {
    if (old.st_uid == geteuid() && old.st_gid == getegid()) return;
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Writes all n bytes to fd; false with errno set when that fails.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, p, std::min(n, kMaxWriteBytes));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Closes fd; false with errno set when that reports a failure that lost bytes.
bool close_file(int fd) {
    // The file is closed whatever close reports; an interrupted close lost nothing.
    return close(fd) == 0 || errno == EINTR;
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
    bool descriptor = false;
    target_ = follow_links(path, descriptor);
    struct stat st;
    target_existed_ = stat(target_.c_str(), &st) == 0;
    if (!target_existed_ && errno != ENOENT) {
        fail(errno);
        return;
    }
    if (target_existed_ && (!S_ISREG(st.st_mode) || descriptor)) {
        open_in_place(S_ISREG(st.st_mode));
        return;
    }
    // A file that may not be written stays as it is, even where its directory would let a new
    // file take its place.
    if (target_existed_ && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(errno);
        return;
    }
    fd_ = create_beside(target_, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        if (target_existed_ && beside_refused(error, target_))
            open_in_place(true);
        else
            fail(error);
        return;
    }
    if (target_existed_) {
        keep_owner(fd_, st);
        if (fchmod(fd_, st.st_mode & kKeptModeBits) != 0) {
            fail(errno);
            discard();
        }
    }
}

OutputFile::~OutputFile() {
    discard();
}

// A regular file is emptied only when the first byte comes (or at the commit): a writer given
// up before it leaves the file as it was.
void OutputFile::open_in_place(bool regular) {
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | (regular ? 0 : O_TRUNC));
    if (fd_ < 0) fail(errno);
    truncate_pending_ = fd_ >= 0 && regular;
}

bool OutputFile::start_in_place() {
    if (!truncate_pending_) return true;
    truncate_pending_ = false;
    if (ftruncate(fd_, 0) == 0) return true;
    fail(errno);
    return false;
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
    if (fd_ < 0 || !reason_.empty() || n == 0 || !start_in_place()) return;
    if (!write_all(fd_, static_cast<const char*>(bytes), n)) fail(errno);
}

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    if (reason_.empty()) start_in_place();
    const int fd = fd_;
    fd_ = -1;
    if (!close_file(fd)) fail(errno);
    if (reason_.empty() && !temporary_.empty() &&
        rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (target_existed_ && (error == EPERM || error == EBUSY))
            copy_in_place(error);
        else
            fail(error);
    }
    if (!reason_.empty()) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

// The finished new file may not take the target's place, but the target may be written: its
// bytes go into the target, and the new file goes. The target is emptied only once the new file
// is open for reading.
void OutputFile::copy_in_place(int rename_error) {
    const int in = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fail(errno);
        return;
    }
    const int out = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        close(in);
        fail(rename_error);
        return;
    }
    char bytes[kCopyBytes];
    while (reason_.empty()) {
        const ssize_t n = read(in, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n <= 0) break;
        if (!write_all(out, bytes, static_cast<std::size_t>(n))) fail(errno);
    }
    close(in);
    if (!close_file(out)) fail(errno);
    unlink(temporary_.c_str());
    temporary_.clear();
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

bool WritePlace::same(const WritePlace& other) const {
    if (file.known || other.file.known) return file.same(other.file);
    return directory.same(other.directory) && name == other.name;
}

WritePlace write_place(const std::string& path) {
    WritePlace place;
    if (path.find('\0') != std::string::npos) return place;
    bool descriptor = false;
    const std::string target = follow_links(path, descriptor);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        place.file = regular_file_id(target);
        return place;
    }
    if (errno != ENOENT) return place;
    const std::string dir = directory_of(target);
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return place;
    place.directory =
        FileId{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    place.name = target.substr(dir.size());
    return place;
}

OutputFileStream::Buffer::Buffer() {
    drop();
}

OutputFileStream::Buffer::int_type OutputFileStream::Buffer::overflow(int_type c) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int OutputFileStream::Buffer::sync() {
    if (file == nullptr) return -1;
    file->write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    drop();
    return file->reason().empty() ? 0 : -1;
}

OutputFileStream::OutputFileStream() : std::ostream(&buffer_) {}

bool OutputFileStream::open(const std::string& path) {
    discard();
    file_.emplace(path, OutputFile::Mode::replace);
    if (!file_->opened()) {
        setstate(std::ios::failbit);
        return false;
    }
    buffer_.file = &*file_;
    clear();
    return true;
}

bool OutputFileStream::commit() {
    if (!is_open()) return false;
    const bool flushed = buffer_.pubsync() == 0;
    buffer_.file = nullptr;
    return file_->commit() && flushed;
}

void OutputFileStream::discard() {
    buffer_.drop();
    buffer_.file = nullptr;
    file_.reset();
}

const std::string& OutputFileStream::reason() const {
    static const std::string none;
    return file_ ? file_->reason() : none;
}
