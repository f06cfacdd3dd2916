// Micro-benchmarks of the per-field work every table access does: number text, dates, collation.
#include <benchmark/benchmark.h>

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"

namespace {

void BM_FormatFixed(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fondaco::dec::formatFixed(v, 3));
    // A step of one unit in the third decimal changes the printed digits on each pass: 1234.568,
    // then 1234.569.
    v += 0.001;
  }
}
BENCHMARK(BM_FormatFixed);

void BM_FormatFixedNearTies(benchmark::State& state) {
  // The nearest double to 2.675 lies slightly below it, and v stays fixed so that every pass meets
  // this near tie.
  double v = 2.675;  // takes the general digit-rounding path
  for (auto _ : state) benchmark::DoNotOptimize(fondaco::dec::formatFixed(v, 2));
}
BENCHMARK(BM_FormatFixedNearTies);

void BM_ParseNumber(benchmark::State& state) {
  // Six leading blanks make the input 14 characters long, so they are part of what is timed.
  const std::string text = "      1234.567";
  for (auto _ : state) benchmark::DoNotOptimize(fondaco::dec::parse(text));
}
BENCHMARK(BM_ParseNumber);

void BM_DateFromText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fondaco::cal::fromDtos("20261213"));
}
BENCHMARK(BM_DateFromText);

void BM_CollateDescriptions(benchmark::State& state) {
  // The two texts share their first 23 bytes and part at ARABICA / ROBUSTA. The space after \xC8
  // also ends the hex escape, which would absorb a following hex digit.
  const std::string a = "CAFF\xC8 IN GRANI MISCELA ARABICA 1 KG      ";
  const std::string b = "CAFF\xC8 IN GRANI MISCELA ROBUSTA 1 KG      ";
  for (auto _ : state) benchmark::DoNotOptimize(fondaco::cp::compare(a, b));
}
BENCHMARK(BM_CollateDescriptions);

}  // namespace

BENCHMARK_MAIN();
