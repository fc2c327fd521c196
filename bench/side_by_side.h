// Two sides measured one after the other in every iteration, so that a busy machine slows both
// alike: the medians of both and their ratio are what a run reports.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "unit_setup.h"

namespace unit_bench {

// Runs a() then b() in every iteration (each returns false on failure) and reports
// <a_name>_ms, <b_name>_ms and <a_name>_per_<b_name>; the iteration's time is a's.
template <class A, class B>
void side_by_side(benchmark::State& state, const std::string& a_name, A&& a,
                  const std::string& b_name, B&& b, const char* failure) {
    std::vector<double> ta, tb;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool a_ok = a();
        ta.push_back(seconds_since(start));
        const auto middle = std::chrono::steady_clock::now();
        const bool b_ok = b();
        tb.push_back(seconds_since(middle));
        if (!a_ok || !b_ok) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(ta.back());
    }
    state.counters[a_name + "_ms"] = median(ta) * 1e3;
    state.counters[b_name + "_ms"] = median(tb) * 1e3;
    state.counters[a_name + "_per_" + b_name] = median(ta) / median(tb);
}

}  // namespace unit_bench
