// What the system expects of a program with a window as it starts.
#pragma once

namespace zelkar {

// On Windows: a program started from Explorer or a shortcut (there is no
// console of a parent to join) works in its own folder, where its module lies;
// one started from a console keeps that console's folder, writes its messages
// there and takes Ctrl+C from it. Elsewhere nothing changes: the program works
// in the folder it was started in.
void settle_process_start();

}  // namespace zelkar
