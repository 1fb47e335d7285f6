// zelkar in a browser page: the show on the web platform. The page learns
// when the show has returned, and how.
#include "platform/web_platform.h"
#include "shell/intro.h"

int main() {
    const int status = zelkar::intro_main(zelkar::web_platform());
    zelkar::report_show_end(status);
    return status;
}
