// The registry: which kernels there are, and which of them this CPU runs.

#include "kernel.h"
#include "scalar.h"

#include <iterator>

namespace escape_special_detail {

// Each defined in its own file, for every machine.
extern const kernel portable_kernel;
extern const kernel ssse3_kernel;
extern const kernel avx2_kernel;
extern const kernel avx512_kernel;
extern const kernel neon_kernel;
extern const kernel armv7_neon_kernel;
extern const kernel vsx_kernel;
extern const kernel s390x_vector_kernel;
extern const kernel rvv_kernel;

namespace {

const kernel scalar_kernel{.name = "scalar", .count = count_scalar, .escape = escape_scalar};

// In order of preference, the fastest last.  Each machine builds at most
// the scalar loop, the portable kernel and its own kernels from this list.
constexpr const kernel* registry[] = {
    &scalar_kernel,  &portable_kernel,   &ssse3_kernel, &avx2_kernel,
    &avx512_kernel,  &armv7_neon_kernel, &neon_kernel,  &vsx_kernel,
    &s390x_vector_kernel, &rvv_kernel,
};

// A plain array, whose indexing has no check: under _GLIBCXX_ASSERTIONS a
// check's failure path would link the C library's stdio into the static
// tool, which every run would then load.
struct kernel_list {
    const kernel* kernels[std::size(registry)] = {};
    std::size_t size = 0;
};

const kernel_list& supported()
{
    static const kernel_list list = [] {
        kernel_list l;
        for (const kernel* k : registry) {
            if (k->built() && (k->supported == nullptr || k->supported())) {
                l.kernels[l.size++] = k;
            }
        }
        return l;
    }();
    return list;
}

}

std::span<const kernel* const> registered_kernels()
{
    return registry;
}

std::span<const kernel* const> supported_kernels()
{
    return {supported().kernels, supported().size};
}

// The list always holds the scalar loop, so its last entry is there to
// take, with no check, as above.
const kernel& best_kernel()
{
    static const kernel& best = *supported().kernels[supported().size - 1];
    return best;
}

}
