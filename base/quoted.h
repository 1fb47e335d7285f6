// A name as messages show it: between single quotes, with every character a
// terminal would act on written out, so that a message stays one line and a
// name cannot retitle, colour or clear the terminal it is printed on.
#pragma once

#include <string>
#include <string_view>

namespace zelkar {

// 'name' with a backslash (on Windows, where it only parts folders, it stays
// as it is) and a quote as \\ and \', the usual control
// characters as \a \b \t \n \v \f \r, ESC as \e, every other control
// character, DEL, C1 control and byte that is not UTF-8 as \ooo (octal); the
// rest of UTF-8 as it is.
inline std::string quoted_name(std::string_view text) {
    static constexpr char octal[] = "01234567";
    std::string out = "'";
    const auto escape_byte = [&out](unsigned char c) {
        out += '\\';
        out += octal[(c >> 6) & 7];
        out += octal[(c >> 3) & 7];
        out += octal[c & 7];
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\\':
#ifdef _WIN32
                    out += '\\';  // the folder separator there: never part of a name, so no escape is needed
#else
                    out += "\\\\";
#endif
                    break;
                case '\'': out += "\\'"; break;
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\v': out += "\\v"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                case 0x1B: out += "\\e"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        escape_byte(c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A whole UTF-8 sequence in its shortest form, below U+110000, no
        // surrogate and no C1 control, passes as it is.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        bool whole = length > 0 && c < 0xF5 && i + length <= text.size();
        char32_t code = c & (0x7F >> length);
        for (std::size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (whole) {
            const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
            whole = code >= shortest[length] && code < 0x110000 && !(code >= 0xD800 && code < 0xE000) &&
                    !(code >= 0x80 && code < 0xA0);
        }
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            escape_byte(c);
            ++i;
        }
    }
    out += '\'';
    return out;
}

}  // namespace zelkar
