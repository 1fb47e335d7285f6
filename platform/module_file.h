// Opening the music: one XM module file, read whole and handed to libopenmpt.
#pragma once

#include <libopenmpt/libopenmpt.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zelkar {

// Reads `path` into `data` and opens it as an XM module with libopenmpt,
// whose loading remarks are dropped. The file is opened without waiting (a
// FIFO or a device is refused at once, not read), and its layout is checked
// against the XM format's limits before libopenmpt reserves anything for it,
// so no file makes loading take memory out of proportion to its size. On any
// failure (not readable, not a regular file, too large, beyond the format's
// limits, damaged, another format) returns null and puts a one-line reason
// naming the file in `error`. Never throws.
std::unique_ptr<openmpt::module> open_xm_module(const std::string& path, std::vector<char>& data,
                                                std::string& error);

// Opens the bytes that open_xm_module accepted once more, the same way (a
// second, independent player of the same song). Null on failure; never throws.
std::unique_ptr<openmpt::module> reopen_xm_module(const std::vector<char>& data);

}  // namespace zelkar
