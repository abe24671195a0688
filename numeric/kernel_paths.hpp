// The ways a product can be computed, in one ordered registry.
//
// The first path is the plain reference loops; after it come the blocked
// kernel sets, from the one that runs everywhere to the fastest. Each entry
// says where its kernels are and whether this processor can run them; the
// default path is the last usable one. Every path gives the bits of the
// reference loops, which the tests check by looping over this registry.
//
// A new path (an instruction set) is its kernels file, defining a KernelSet
// with kernels::kernel_set<MR, NR>(…) (numeric/kernels.hpp), and one line in
// the registry (numeric/kernel_paths.cpp), at its place in the order.
#pragma once

#include <vector>

#include "numeric/array.hpp"
#include "numeric/kernels.hpp"

namespace tvp {

struct KernelPath {
    const char* name;
    // The path's kernels; null for the reference loops, and for a set this
    // compiler could not build.
    const kernels::KernelSet* (*kernels)();
    // This processor and its operating system can run the kernels.
    bool (*cpu_supports)();
};

// Every registered path, the reference loops first.
Span<const KernelPath> kernel_paths();

// The plain reference loops (the first path).
const KernelPath& reference_path();

// The path can run here: the reference loops, or kernels built in and
// supported by this processor. Asked of the processor once per path.
bool usable(const KernelPath& path);

// Every usable path, in registry order.
std::vector<const KernelPath*> usable_paths();

// The path multiply() takes: the last usable one; always the reference
// loops in a build configured with TVP_REFERENCE_KERNELS (the baseline the
// benchmark compares with).
const KernelPath& default_path();

// Makes `path` the one default_path() gives, for the whole process (null:
// back to the choice above). For tests and benchmarks, which run whole
// routines on each path; not to be called while work runs. Failure
// InvalidArgument for a path that is not usable here.
void set_default_path(const KernelPath* path);

// The registered path of that name, or null.
const KernelPath* find_path(const char* name);

}  // namespace tvp
