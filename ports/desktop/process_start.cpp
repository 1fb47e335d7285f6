/*
 * Nothing needs settling at start here; the program's folder comes from the target of the
 * /proc/self/exe link, empty if that cannot be read.
 */
#include "ports/desktop/process_start.h"

#include <filesystem>
#include <system_error>

namespace zelkar {

void settle_process_start() {}

std::string program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace zelkar
