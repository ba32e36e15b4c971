#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: reported like a crash, so that both libFuzzer and the
// corpus run under CTest stop on it with the input that caused it.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
