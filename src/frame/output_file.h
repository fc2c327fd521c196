// Files the model writes: a file written whole never shows a half-written state, and every
// failure keeps the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "frame/file_access.h"

// One file being written. In `replace` mode a regular file, or a name that holds none yet, is
// written into a new file beside it, which replaces it only once complete: until `commit`
// succeeds the old file stays as it was, a failed write leaves it untouched and removes the new
// file, and of side-by-side writers the last to finish wins with its whole result. A symbolic
// link is followed, so the file it points to is replaced and the link stays; the new file gets
// the old one's permission bits, less set-user-ID and set-group-ID, and its owner and group
// where the process may give them. The replacing file is a new file: other hard links of the
// old one keep the old bytes. Nothing is flushed to the disk before the rename.
//
// Written in place instead, from its start, the old bytes going at the first write: anything but
// a regular file (a device, a pipe), a name of an open file descriptor (/dev/stdout, /dev/fd/N,
// /proc/PID/fd/N), and a writable file whose new file cannot be made (a directory that takes no
// new file, no free inode, a name too long for the new file). A writable file that the finished
// new file may not replace (the system refuses the rename: another user's file in a sticky
// directory, a mounted file) gets the new file's bytes copied into it at the commit, the old
// bytes going then. In `append` mode the bytes go to the end of the file, which is made when
// missing.
class OutputFile {
  public:
    enum class Mode { replace, append };

    // Opens path; `opened` says whether that worked, `reason` why not. A path holding a NUL
    // byte names no file.
    OutputFile(const std::string& path, Mode mode);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool opened() const { return fd_ >= 0; }

    // Asks the file system for room for `bytes` bytes of a new file before they are written, so
    // that it can place them at once rather than when the file takes the target's place (some
    // file systems then write a replacing file out before the rename returns). A hint: nothing
    // fails when the room cannot be had, and a file written in place asks for nothing.
    void reserve(std::uint64_t bytes);

    // Adds bytes. After a failure nothing more is written; the first failure is kept.
    void write(const void* bytes, std::size_t n);
    void write(std::string_view text) { write(text.data(), text.size()); }

    // Hands every byte to the system, closes the file and, when it was written beside its
    // target, puts it in the target's place. False when any step or an earlier write failed;
    // then `reason` says why and the target is as it was before (a file written in place holds
    // what got through).
    bool commit();

    // The system's text for the first failure; empty while there is none.
    const std::string& reason() const { return reason_; }

  private:
    void open_in_place(bool regular);
    bool start_in_place();
    void copy_in_place(int rename_error);
    void fail(int error);
    void discard();

    int fd_ = -1;
    std::string target_;     // where the bytes end up, symbolic links followed
    std::string temporary_;  // the new file beside the target; empty when writing in place
    bool target_existed_ = false;
    bool truncate_pending_ = false;  // a regular file written in place, not emptied yet
    std::string reason_;
};

// Where a replacing write of a path puts its bytes, to tell whether two paths name one file:
// the regular file there (symbolic links followed as the writer follows them), or for a name
// that holds no file yet, the directory and the name in it. Anything else (a device, a pipe,
// a path that cannot be looked up) is the same as nothing.
struct WritePlace {
    FileId file;
    FileId directory;
    std::string name;

    bool same(const WritePlace& other) const;
};
WritePlace write_place(const std::string& path);

// A text stream into an OutputFile in `replace` mode. Its bytes reach the file when its buffer
// fills and at every flush; a write that fails there sets badbit, and `reason` says why.
class OutputFileStream : public std::ostream {
  public:
    OutputFileStream();
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    // False, with the reason, when path cannot be written.
    bool open(const std::string& path);
    bool is_open() const { return buffer_.file != nullptr; }
    // Flushes and commits; false, with the reason, when a byte did not reach its place. The
    // stream is closed either way.
    bool commit();
    // Closes the stream and leaves the target as the open found it (a file written in place
    // keeps what was flushed).
    void discard();
    // The reason of the first failure since the last open; empty while there is none.
    const std::string& reason() const;

  private:
    class Buffer : public std::streambuf {
      public:
        Buffer();
        // Forgets the bytes not handed on yet.
        void drop() { setp(bytes_, bytes_ + kBytes); }
        OutputFile* file = nullptr;  // the open file; null while the stream is closed

      protected:
        int_type overflow(int_type c) override;
        int sync() override;

      private:
        static constexpr std::size_t kBytes = 8192;  // as much as a file stream holds
        char bytes_[kBytes];
    };

    Buffer buffer_;
    std::optional<OutputFile> file_;  // the file of the last open, kept for its reason
};
