#include "core/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/errors.hpp"

namespace brimsolt::core {

namespace {

namespace fs = std::filesystem;

// Links followed before a chain counts as a loop, as the system itself does.
constexpr int MAX_LINKS = 40;

[[noreturn]] void refuse(const fs::path& target, const std::string& reason) {
    throw IoError("cannot write " + target.string() + ": " + reason);
}

[[noreturn]] void refuse_errno(const fs::path& target, int err) {
    refuse(target, std::system_category().message(err));
}

// Writes all of `bytes` to `fd`; 0, or the errno of the failed write.
int write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Where a dangling chain of links ends: the first name in it that does not exist.
fs::path end_of_links(fs::path path) {
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    refuse_errno(path, ELOOP);
}

// ".<name>.<8 hex digits>.tmp", the name shortened (at a character boundary) to keep the
// whole within the folder's limit on name length.
std::string temp_name(const fs::path& folder, const std::string& name, std::uint32_t tag) {
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = 255;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", tag);
    const std::size_t room = static_cast<std::size_t>(limit) - 1 - std::string(suffix).size();
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + name.substr(0, keep) + suffix;
}

// Writes a regular file (or a new one) at `file` through a temporary file beside it;
// `shown` is the path the caller gave, for messages.
void replace_file(const fs::path& shown, const fs::path& file, const struct stat* existing, const std::string& bytes) {
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") refuse_errno(shown, EISDIR);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::random_device entropy;
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = folder / temp_name(folder, name, entropy());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) refuse_errno(shown, errno);
    }
    if (fd < 0) refuse_errno(shown, EEXIST);
    if (existing) (void)::fchmod(fd, existing->st_mode & 07777);
    int err = write_all(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        refuse_errno(shown, err);
    }
}

// Writes a pipe or a character device where it stands.
void write_in_place(const fs::path& target, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) refuse_errno(target, errno);
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    // Whatever took the node's place since it was looked at is not overwritten.
    if (err == 0 && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) err = EBUSY;
    if (err == 0) err = write_all(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) refuse_errno(target, err);
}

}  // namespace

const std::filesystem::path& program_dir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::filesystem::current_path();
        return exe.parent_path();
    }();
    return dir;
}

void write_file_atomic(const std::filesystem::path& target, const std::string& bytes) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) refuse_errno(target, err);
        // Nothing there yet, or a link to nothing: the file is made where the links end.
        replace_file(target, end_of_links(target), nullptr, bytes);
        return;
    }
    if (S_ISDIR(st.st_mode)) refuse_errno(target, EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        write_in_place(target, bytes);
        return;
    }
    if (!S_ISREG(st.st_mode)) refuse(target, "not a regular file, a pipe or a character device");
    std::error_code ec;
    const fs::path file = fs::canonical(target, ec);
    if (ec) refuse(target, ec.message());
    replace_file(target, file, &st, bytes);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
        std::string bytes;
        char buffer[65536];
        bool failed = false;
        // Reads to the end but never past the limit, also when the file grows meanwhile.
        while (bytes.size() <= max_bytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        if (!failed && bytes.size() <= max_bytes) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

}  // namespace brimsolt::core
