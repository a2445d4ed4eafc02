/*
 * Test file helpers: a uniquely named temporary folder that deletes itself, whole-file reading and
 * writing, and a check that resolves each symbolic link below a folder one name at a time, as the
 * kernel would, and lists the links that end outside it. Follow keeps the names resolved so far
 * and a queue of names still to visit, and splices each link's text in front of that queue.
 */
#include "support/Scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>

namespace Support {

ScratchFolder::ScratchFolder() {
    // One counter is shared by every instance in the process; together with the pid and a random
    // number it keeps names apart across threads and processes.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("fenwick-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random() % 100000));
        // create_directory returns false when the name already exists, so a clash tries another
        // name; after 100 clashes the constructor throws.
        if (std::filesystem::create_directory(candidate)) {
            // Canonical, so that Path() compares equal with other canonical paths, such as the
            // base that LinksLeadingOutside compares against.
            path_ = std::filesystem::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder() {
    // Every step takes this error code, so the destructor never throws; a step that fails leaves
    // files behind.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so the removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links to folders are skipped, because permissions follows links and would otherwise
        // change a folder outside the scratch folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator never visits the root itself, so its own permissions are set here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    // trunc replaces earlier content; binary writes the bytes without newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // One check after the write catches both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// Where the system lands when it follows path through every link on the way. A missing name ends the
// following: the rest is taken as written, as a file created there would be. None when the links loop.
std::optional<std::filesystem::path> Follow(const std::filesystem::path& path) {
    std::vector<std::string> done;
    std::deque<std::string> todo;
    for (const auto& name : path) {
        todo.push_back(name.string());
    }
    int links = 0;
    bool missing = false;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        // Every path is built from "/", so path must be absolute, as the entries under a canonical
        // base are; the "/" element of such a path is skipped here.
        if (name.empty() || name == "." || name == "/") {
            continue;
        }
        // done holds only resolved names, so dropping the last one is a true step up; at the root
        // it stays at the root.
        if (name == "..") {
            if (!done.empty()) {
                done.pop_back();
            }
            continue;
        }
        std::string current;
        for (const auto& d : done) {
            current += "/" + d;
        }
        current += "/" + name;
        struct stat info {};
        // Once a name is missing, later names are not looked up, since nothing below a missing
        // name can exist.
        if (!missing && ::lstat(current.c_str(), &info) != 0) {
            missing = true;
        }
        if (missing || !S_ISLNK(info.st_mode)) {
            done.push_back(name);
            continue;
        }
        // Forty is the same limit Linux applies to the links followed in one lookup.
        if (++links > 40) {
            return std::nullopt;
        }
        const std::filesystem::path text = std::filesystem::read_symlink(current);
        // Absolute link text restarts from the root; relative text resolves against the link's
        // folder, which done already holds, because the link's own name was never pushed.
        if (text.is_absolute()) {
            done.clear();
        }
        std::vector<std::string> names;
        for (const auto& part : text) {
            names.push_back(part.string());
        }
        todo.insert(todo.begin(), names.begin(), names.end());
    }
    std::filesystem::path result = "/";
    for (const auto& d : done) {
        result /= d;
    }
    return result;
}

}  // namespace

std::vector<std::filesystem::path> LinksLeadingOutside(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> outside;
    std::error_code error;
    // A root that cannot be resolved gives an empty list.
    const fs::path base = fs::canonical(root, error);
    if (error) {
        return outside;
    }
    // The walk stops at the first error and returns the links found up to then.
    for (auto it = fs::recursive_directory_iterator(base, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error)) {
            continue;
        }
        // A link caught in a loop gives no target and is not listed.
        const auto target = Follow(it->path());
        // The comparison goes name by name: /r/sub lies inside /r, /r2 does not, and a target
        // equal to base counts as inside.
        if (target &&
            std::mismatch(base.begin(), base.end(), target->begin(), target->end()).first != base.end()) {
            outside.push_back(it->path());
        }
    }
    return outside;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Unlike ReadText, a file that cannot be opened throws here.
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path SharedTestData() {
#ifdef FENWICK_TESTDATA_DIR
    std::error_code ec;
    // The folder is returned only when the macro is defined and names an existing folder;
    // otherwise the result is an empty path.
    if (std::filesystem::is_directory(FENWICK_TESTDATA_DIR, ec)) {
        return FENWICK_TESTDATA_DIR;
    }
#endif
    return {};
}

}  // namespace Support
