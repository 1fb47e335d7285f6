#include "platform/process_start.h"

namespace zelkar {

void settle_process_start() {}

}  // namespace zelkar
