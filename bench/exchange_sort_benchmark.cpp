// Time of the exchange sort in both forms, beside the standard library's
// sorts on the same data. Every run of the exchange sort makes (n - 1) * (n - 1)
// comparisons whatever the data, so its time grows with the square of n;
// std::sort and std::stable_sort grow with n log n.
#include "exchange_sort.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::mt19937::result_type data_seed = 20261222U;
constexpr std::int32_t largest_value = 1'000'000;

constexpr int smallest_size = 10;
constexpr int largest_size = 10'000;
constexpr int size_multiplier = 10;

// The same shuffled values for every run of a size, and for every form.
std::vector<std::int32_t> shuffled_data(int size)
{
    std::mt19937 generator(data_seed);
    std::uniform_int_distribution<std::int32_t> value(-largest_value, largest_value);
    std::vector<std::int32_t> data(static_cast<std::size_t>(size));
    for (std::int32_t& cell : data) {
        cell = value(generator);
    }
    return data;
}

// Times sort_in_place on a fresh copy of the shuffled data in each iteration.
template <typename Sort>
void time_sort(benchmark::State& state, Sort sort_in_place)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<std::int32_t> unsorted = shuffled_data(size);
    std::vector<std::int32_t> data;
    for (auto _ : state) {
        data = unsorted;
        sort_in_place(data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetComplexityN(size);
}

// Only the exchange sort's number of comparisons is fixed by the size; the
// standard sorts' depends on the data, so they get no such counter.
void count_comparisons(benchmark::State& state)
{
    const auto size = static_cast<double>(state.range(0));
    state.counters["comparisons"] =
        benchmark::Counter((size - 1) * (size - 1), benchmark::Counter::kIsIterationInvariantRate);
}

int size_of(const std::vector<std::int32_t>& data)
{
    return static_cast<int>(data.size());
}

void exchange_sort_growing_benchmark(benchmark::State& state)
{
    time_sort(state,
              [](std::vector<std::int32_t>& data) { exchange_sort_growing(data.data(), size_of(data)); });
    count_comparisons(state);
}

void exchange_sort_benchmark(benchmark::State& state, order_rule rule)
{
    time_sort(state,
              [rule](std::vector<std::int32_t>& data) { exchange_sort(data.data(), size_of(data), rule); });
    count_comparisons(state);
}

void std_sort_benchmark(benchmark::State& state)
{
    time_sort(state, [](std::vector<std::int32_t>& data) { std::sort(data.begin(), data.end()); });
}

void std_stable_sort_benchmark(benchmark::State& state)
{
    time_sort(state, [](std::vector<std::int32_t>& data) { std::stable_sort(data.begin(), data.end()); });
}

// Every form runs on the same sizes, so that each size shows them side by side.
void every_size(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(size_multiplier)->Range(smallest_size, largest_size);
}

BENCHMARK(exchange_sort_growing_benchmark)
    ->Name("exchange_sort_growing")
    ->Apply(every_size)
    ->Complexity(benchmark::oNSquared);
BENCHMARK_CAPTURE(exchange_sort_benchmark, growing_rule, growing_rule)
    ->Name("exchange_sort/growing_rule")
    ->Apply(every_size)
    ->Complexity(benchmark::oNSquared);
BENCHMARK_CAPTURE(exchange_sort_benchmark, decreasing_rule, decreasing_rule)
    ->Name("exchange_sort/decreasing_rule")
    ->Apply(every_size)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(std_sort_benchmark)->Name("std::sort")->Apply(every_size)->Complexity(benchmark::oNLogN);
BENCHMARK(std_stable_sort_benchmark)
    ->Name("std::stable_sort")
    ->Apply(every_size)
    ->Complexity(benchmark::oNLogN);

} // namespace
