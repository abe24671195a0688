#pragma once

namespace tvp::bench {

// Best of twenty short runs of a multiply-then-add throughput loop on the calling
// thread, in GFLOPS (one multiply and one add are two flops); 0 where the
// loop cannot run (no AVX2).
double peak_gflops();

}  // namespace tvp::bench
