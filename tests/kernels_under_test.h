#ifndef KERNELS_UNDER_TEST_H
#define KERNELS_UNDER_TEST_H

#include "kernel.h"
#include "scalar.h"

#include <cstdio>
#include <string>
#include <vector>

namespace escape_special_detail {

// The AVX-512 kernel's code built against plain C++ definitions of its
// intrinsics, which runs on any CPU.
extern const kernel avx512_model_kernel;

// The kernels a test runs: those of the registry that this CPU supports,
// the scalar loop first, then, where the AVX-512 kernel is built, its model,
// which runs on any CPU and shows a mask that reaches too far to a
// sanitizer.  A kernel built here that the CPU lacks is named on standard
// output, so that a run which skipped it says so.
inline std::vector<const kernel*> kernels_under_test()
{
    std::vector<const kernel*> kernels;
    const auto supported = supported_kernels();
    bool modelled = false;
    for (const kernel* k : registered_kernels()) {
        if (!k->built()) {
            continue;
        }
        modelled = modelled || std::string(k->name) == "avx512vbmi2";
        bool runs = false;
        for (const kernel* s : supported) {
            runs = runs || s == k;
        }
        if (runs) {
            kernels.push_back(k);
        } else {
            std::printf("kernel skipped, this CPU lacks it: %s\n", k->name);
        }
    }
    if (modelled) {
        kernels.push_back(&avx512_model_kernel);
    }
    return kernels;
}

// What kernel `k`'s short path makes of in[0, n), n at most short_limit.
inline std::string short_path(const kernel& k, const unsigned char* in, std::size_t n)
{
    char out[short_room];
    return std::string(out, k.escape_short(in, n, out));
}

}

#endif
