/*
 * Reads one directory level through POSIX calls for the file selector. list() makes a record of
 * each subdirectory and regular file, with a code page 850 copy of the name beside the host's own.
 * Records keep readdir's order, unsorted, and the . and .. entries are not filtered out. Nothing
 * is kept between calls, so one shared object serves all callers.
 */
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "core/cp850.h"
#include "platform/dir_listing.h"

namespace {

class PosixDirListing : public DirListing {
   public:
    bool list(const std::string& dir, std::vector<DirEntryInfo>& out) override {
        out.clear();
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        if (d == nullptr) return false;
        std::string base = dir;
        if (!base.empty() && base.back() != '/') base += '/';
        while (dirent* e = readdir(d)) {
            DirEntryInfo info;
            info.name = e->d_name;
            // Links are followed: a link to a file is a file; anything else but a directory is skipped.
            struct stat st {};
            // stat needs the directory in front, or it would look in the working directory. An
            // entry deleted meanwhile or a dangling link fails here and is left out.
            if (stat((base + info.name).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                info.is_dir = true;
            else if (!S_ISREG(st.st_mode))
                continue;
            info.name850 = utf8_to_cp850(info.name);
            if (!info.is_dir) {
                info.size = static_cast<uint64_t>(st.st_size);
                tm local{};
                time_t t = st.st_mtime;
                // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
                if (localtime_r(&t, &local) != nullptr)
                    info.fecha = dos_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
            }
            out.push_back(std::move(info));
        }
        closedir(d);
        return true;
    }

    bool is_dir(const std::string& path) override {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::string to_console(const std::string& name) override { return utf8_to_cp850(name); }

    std::string home() override {
        const char* h = std::getenv("HOME");
        // An empty HOME counts as unset.
        if (h == nullptr || h[0] == 0) {
            passwd* pw = getpwuid(getuid());
            h = pw != nullptr ? pw->pw_dir : "/";
        }
        std::string dir = h;
        if (dir.empty() || dir.back() != '/') dir += '/';
        return dir;
    }
};

}  // namespace

DirListing& host_dir_listing() {
    static PosixDirListing listing;
    return listing;
}
