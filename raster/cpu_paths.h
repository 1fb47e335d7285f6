// Where a function may be built for chosen instructions and picked by the
// processor it runs on: GCC on ELF x86-64. Other compilers and systems (the
// Windows and browser builds among them) and the address-sanitized build take
// the portable code alone; both give the same pixels.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define ZELKAR_CPU_PATHS 1
#endif
