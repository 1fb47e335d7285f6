// What the system expects of a program with a window as it starts, and where
// the program itself lies.
#pragma once

#include <string>

namespace zelkar {

// On Windows: a program started from Explorer or a shortcut (there is no
// console of a parent to join) works in its own folder, where its module lies;
// one started from a console keeps that console's folder, writes its output
// there and takes Ctrl+C from it. Elsewhere nothing changes: the program works
// in the folder it was started in.
void settle_process_start();

// The folder of the running program, symbolic links resolved; empty if unknown.
std::string program_folder();

}  // namespace zelkar
