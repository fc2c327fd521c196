#include "frame/file_access.h"

#include <sys/stat.h>

#include <fstream>
#include <locale>

bool open_for_reading(std::ifstream& in, const std::string& path, std::ios::openmode mode) {
    const std::ios::iostate armed = in.exceptions();
    in.exceptions(std::ios::goodbit);
    in.imbue(std::locale::classic());
    // A name with a NUL byte in it names no file (the system would see only its start).
    if (path.find('\0') == std::string::npos) in.open(path, mode | std::ios::in);
    // A first look reads a byte; only a read error, not the end of an empty
    // file, makes the path unreadable.
    const bool readable = in.is_open() && (in.peek(), !in.bad());
    if (!readable && in.is_open()) in.close();
    in.clear();
    in.exceptions(armed);
    return readable;
}

FileId regular_file_id(const std::string& path) {
    struct stat st;
    if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return FileId();
    return FileId{true, static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino)};
}
