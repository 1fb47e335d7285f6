#include <gtest/gtest.h>

#include "scripted_platform.h"
#include "shell/intro.h"

namespace zelkar::testing {
TEST(Shell, Placeholder) { SUCCEED(); }
}
