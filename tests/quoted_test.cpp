// Names in messages: quoted, one line, nothing a terminal would act on.
#include <gtest/gtest.h>

#include <string>

#include "base/quoted.h"

namespace {

TEST(QuotedName, WritesOutWhatATerminalWouldActOn) {
    struct Case {
        std::string name;
        const char* shown;
    };
    const Case cases[] = {
        {"zelkar.xm", "'zelkar.xm'"},
        {"", "''"},
        {"new\nline.xm", "'new\\nline.xm'"},
        {"esc\x1b]0;title\a\x1b[31mmissing.xm", "'esc\\e]0;title\\a\\e[31mmissing.xm'"},
#ifdef _WIN32
        {"it's \\ here", "'it\\'s \\ here'"},  // a backslash only parts folders there
#else
        {"it's \\ here", "'it\\'s \\\\ here'"},
#endif
        {"tab\there\r\b\f\v", "'tab\\there\\r\\b\\f\\v'"},
        {std::string("nul\0x", 5), "'nul\\000x'"},
        {"del\x7f", "'del\\177'"},
        {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5", "'caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5'"},  // UTF-8 stays
        {"c1\xc2\x9b" "31m", "'c1\\302\\23331m'"},      // a C1 control (CSI) in UTF-8
        {"bad\xff\xc3", "'bad\\377\\303'"},            // not UTF-8, and cut short
        {"long\xc0\xaf", "'long\\300\\257'"},          // an overlong '/'
        {"surrogate\xed\xa0\x80", "'surrogate\\355\\240\\200'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelkar::quoted_name(c.name), c.shown) << c.shown;
    }
}

}  // namespace
