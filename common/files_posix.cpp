#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

std::string systemMessage(const std::error_code& code) { return std::strerror(code.value()); }

std::string fileError::text() const { return op + " " + path + ": " + systemMessage(code); }

std::string parentPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }

std::optional<fileError> writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError{"write", path, lastError()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}
}  // namespace

std::optional<fileError> makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return fileError{"mkdir", path, std::make_error_code(std::errc::not_a_directory)};
    }
    const std::string parent = parentPath(path);
    if (!parent.empty() && parent != path) {
        if (auto err = makeDirs(parent, mode)) return err;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return fileError{"mkdir", path, lastError()};
    return std::nullopt;
}

std::optional<fileError> writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return fileError{"open", path, lastError()};
    auto err = writeAll(fd, bytes, path);
    if (::close(fd) != 0 && !err) err = fileError{"close", path, lastError()};
    return err;
}

namespace {
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes what interrupted earlier replaces of `path` left in its folder `dir`.
void removeLeftovers(const std::string& dir, const std::string& path) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const std::string name = fileNameOf(path);
    while (const dirent* e = ::readdir(d)) {
        if (isTemporaryOf(e->d_name, name)) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}
}  // namespace

std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    return writeFileAtomic(path, bytes, mode, temporaryName);
}

std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                                         const temporaryNameFn& drawName) {
    std::string tmp;
    int fd = -1;
    // Only a name where nothing is: a link planted there is refused, not followed. Another name is
    // drawn when one is taken.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        tmp = drawName(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fileError{"open", tmp, lastError()};
    ::fchmod(fd, static_cast<mode_t>(mode));  // the umask may have taken bits away
    auto err = writeAll(fd, bytes, tmp);
    if (!err && ::fsync(fd) != 0) err = fileError{"sync", tmp, lastError()};
    if (::close(fd) != 0 && !err) err = fileError{"close", tmp, lastError()};
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = fileError{"rename", path, lastError()};
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    std::string dir = parentPath(path);
    if (dir.empty()) dir = ".";
    removeLeftovers(dir, path);
    // The rename itself must reach the disk too.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

std::optional<fileError> removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fileError{"delete", path, lastError()};
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    // Only a regular file has a whole to read: a FIFO would block the open (and the program's start)
    // until a writer came, and a device such as /dev/zero would be read until memory runs out.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}
