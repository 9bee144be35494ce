// Benchmark support: the best wall-clock time of a few runs of the same work.
#pragma once

#include <algorithm>
#include <chrono>

namespace qwbench {

template <class F>
double BestSeconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace qwbench
