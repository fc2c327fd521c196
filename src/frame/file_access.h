// What the readers and writers of the model's files ask of the file system: a file opened for
// reading, and which regular file a name stands for.
#pragma once

#include <cstdint>
#include <ios>
#include <iosfwd>
#include <string>

// Opens path for reading (mode gains std::ios::in). False when it cannot be opened or cannot be
// read as a file: a directory, for one, opens on some systems and then fails its first read; a
// path holding a NUL byte names no file. On success the stream stands at the start with a clear
// state and reads numbers in plain digits.
bool open_for_reading(std::ifstream& in, const std::string& path, std::ios::openmode mode);

// The identity of a regular file, the same for every name of it (links included).
struct FileId {
    bool known = false;  // false: no regular file there
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // True when both name the same regular file.
    bool same(const FileId& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};
FileId regular_file_id(const std::string& path);
