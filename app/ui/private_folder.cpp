#include "app/ui/private_folder.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dustlark::PrivateFolder {

bool isPrivate(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == S_IRWXU;
}

bool make(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    // An existing folder, or anything else in its place, is left for the
    // check to judge.
    ::mkdir(folder.c_str(), S_IRWXU);
    return isPrivate(folder);
}

}  // namespace dustlark::PrivateFolder
