// Time of the exchange sort in both forms. Every run makes (n - 1) * (n - 1)
// comparisons whatever the data, so the time grows with the square of n.
#include "exchange_sort.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::mt19937::result_type data_seed = 20261222U;
constexpr std::int32_t largest_value = 1'000'000;

constexpr int smallest_size = 10;
constexpr int largest_size = 10'000;
constexpr int size_multiplier = 10;

// The same shuffled values for every run of a size.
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

void count_comparisons(benchmark::State& state, int size)
{
    const auto comparisons = static_cast<double>(size - 1) * static_cast<double>(size - 1);
    state.counters["comparisons"] =
        benchmark::Counter(comparisons, benchmark::Counter::kIsIterationInvariantRate);
    state.SetComplexityN(size);
}

void exchange_sort_growing_benchmark(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<std::int32_t> unsorted = shuffled_data(size);
    std::vector<std::int32_t> data;
    for (auto _ : state) {
        data = unsorted;
        exchange_sort_growing(data.data(), size);
        benchmark::DoNotOptimize(data.data());
    }
    count_comparisons(state, size);
}

void exchange_sort_benchmark(benchmark::State& state, order_rule rule)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<std::int32_t> unsorted = shuffled_data(size);
    std::vector<std::int32_t> data;
    for (auto _ : state) {
        data = unsorted;
        exchange_sort(data.data(), size, rule);
        benchmark::DoNotOptimize(data.data());
    }
    count_comparisons(state, size);
}

BENCHMARK(exchange_sort_growing_benchmark)
    ->Name("exchange_sort_growing")
    ->RangeMultiplier(size_multiplier)
    ->Range(smallest_size, largest_size)
    ->Complexity(benchmark::oNSquared);
BENCHMARK_CAPTURE(exchange_sort_benchmark, growing_rule, growing_rule)
    ->Name("exchange_sort/growing_rule")
    ->RangeMultiplier(size_multiplier)
    ->Range(smallest_size, largest_size)
    ->Complexity(benchmark::oNSquared);
BENCHMARK_CAPTURE(exchange_sort_benchmark, decreasing_rule, decreasing_rule)
    ->Name("exchange_sort/decreasing_rule")
    ->RangeMultiplier(size_multiplier)
    ->Range(smallest_size, largest_size)
    ->Complexity(benchmark::oNSquared);

} // namespace
