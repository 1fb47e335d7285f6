// Opening the music: one module file, read whole and handed to libopenmpt.
#pragma once

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelkar {

// Reads `path` and opens it with libopenmpt, in any format it
// plays (XM, MOD, S3M, IT, ...), dropping its loading remarks. The file is
// opened without waiting (a FIFO or a device is refused at once, not read);
// an XM module's layout is held to the XM format's limits before libopenmpt
// reserves anything for it, and every format is loaded within a memory
// budget, so no file makes loading take hundreds of megabytes. On any failure
// (not readable, not a regular file, too large, beyond the format's limits,
// damaged, not a module) returns null and puts a one-line reason naming the
// file in `error`. Never throws.
std::unique_ptr<openmpt::module> open_module(const std::string& path, std::string& error);

// One read of a module file, opened as several copies of the module.
struct ModuleCopies {
    std::vector<std::unique_ptr<openmpt::module_ext>> copies;
    std::uint64_t file_digest = 0;  // of the file's bytes (base/file_digest.h)
};

// The same, opened `copies` times from the one read of the file, with the
// digest of its bytes: all of them, or none (empty) with the reason in `error`.
// The first `sounding` of them have their samples' sound; the others are
// opened without it, in half the time: copies that only walk the song (where
// its rows and orders fall does not depend on how its samples sound).
ModuleCopies open_module_copies(const std::string& path, int copies, std::string& error, int sounding = 1);

}  // namespace zelkar
