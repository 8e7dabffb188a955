// The numbers of a trace record read exactly as the general formatter
// writes them: the formatter is the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/trace_numbers.h"
#include "platform/text.h"

namespace {

// Elapsed times as the trace makes them (a count of nanoseconds over the
// counter frequency), powers of ten and their neighbours, half-way digits,
// the extremes, and random bit patterns.
std::vector<double> ScientificCases() {
  // Signed zeros; 1.0000005 and 9.9999995 sit on the half-way point of %e's sixth fraction digit,
  // the second carrying to 1.000000e+01, and 9.99999949999 just below it; 1e22 is exactly a double
  // and 1e23 is not; then the extremes, both infinities and NaN of both signs.
  std::vector<double> cases = {0.0,
                               -0.0,
                               1.0,
                               0.5,
                               1.0000005,
                               9.9999995,
                               9.99999949999,
                               2.5e-7,
                               1.2345e-3,
                               1e22,
                               1e23,
                               1e-300,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN()};
  // Digits 1, 5 and 9 times each power of ten from -320 to 308, each with its neighbours toward
  // zero and upward: 629 × 3 × 3 = 5661 values. At the top, 5e308 and 9e308 overflow to infinity,
  // and nextafter from infinity toward 1e308 gives the largest double.
  for (int exponent = -320; exponent <= 308; ++exponent) {
    for (int digit = 1; digit <= 9; digit += 4) {
      const double value = digit * std::pow(10.0, exponent);
      cases.insert(cases.end(), {value, std::nextafter(value, 0.0), std::nextafter(value, 1e308)});
    }
  }
  // A fixed seed repeats the cases on every run; each step adds a time-like value below 100 with
  // nine fraction digits and a raw 64-bit pattern, which can be any double, NaN and subnormals
  // included.
  std::mt19937_64 random(37);
  for (int i = 0; i < 20000; ++i) {
    cases.push_back(static_cast<double>(random() % 100'000'000'000ull) / 1e9);
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    cases.push_back(value);
  }
  return cases;
}

TEST(TraceNumbers, ScientificReadsAsTheFormattersE) {
  for (const double value : ScientificCases()) {
    // On a mismatch the value is shown in hexfloat, which gives its exact bits.
    EXPECT_EQ(kd::TraceNumberText().Scientific(value).View(), kd::FormatNarrow("%e", value))
        << "value " << std::hexfloat << value;
  }
}

TEST(TraceNumbers, GeneralReadsAsTheFormattersG) {
  for (const double value : ScientificCases()) {
    EXPECT_EQ(kd::TraceNumberText().General15(value).View(), kd::FormatNarrow("%.15g", value))
        << "value " << std::hexfloat << value;
    // Rounded through float and back, the value has far fewer significant bits, so %.15g shows its
    // binary tail: 0.1f gives 0.100000001490116.
    const double single = static_cast<double>(static_cast<float>(value));
    EXPECT_EQ(kd::TraceNumberText().General15(single).View(), kd::FormatNarrow("%.15g", single))
        << "value " << std::hexfloat << single;
  }
}

// An execution time: a count of the counter over its frequency.
TEST(TraceNumbers, AQuotientReadsAsTheFormattersEOfTheDouble) {
  std::vector<std::int64_t> counts = {0, 1, 9, 10, 99, 100, 999'999, 1'000'000, 1'234'567, 9'999'999, 10'000'000,
                                      10'000'001, 123'456'789'012LL, -1, -1'000};
  std::mt19937_64 random(38);
  for (int i = 0; i < 4000; ++i) {
    counts.push_back(static_cast<std::int64_t>(random() % 20'000'000));
    counts.push_back(static_cast<std::int64_t>(random() % 1000));
  }
  for (const std::int64_t frequency : {1LL, 10LL, 1'000'000LL, 1'000'000'000LL, 3'579'545LL, 1'000'000'000'000'000'000LL}) {
    for (const std::int64_t count : counts) {
      // The oracle is %e of the quotient taken in double; 1'234'567 over 1'000'000 gives
      // 1.234567e+00.
      const double value = static_cast<double>(count) / static_cast<double>(frequency);
      EXPECT_EQ(kd::TraceNumberText().ScientificQuotient(count, frequency).View(), kd::FormatNarrow("%e", value))
          << count << " / " << frequency;
    }
  }
}

TEST(TraceNumbers, IntegersReadAsTheFormatters) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so Decimal matches only if it never
  // passes through a double.
  for (const long long value : {0LL, 7LL, -1LL, 2147483647LL, -2147483648LL, 9007199254740993LL}) {
    EXPECT_EQ(kd::TraceNumberText().Decimal(value).View(), kd::FormatNarrow("%lld", value));
  }
  for (const unsigned long long value : {0ULL, 99'999'999ULL, 100'000'000ULL, 100'000'001ULL, 1'234'567'890'123'456ULL,
                                          10'000'000'000'000'000ULL, 18'446'744'073'709'551'615ULL}) {
    EXPECT_EQ(kd::TraceNumberText().Decimal(value).View(), kd::FormatNarrow("%llu", value));
  }
  for (const std::uint32_t value : {0u, 0x8004701Du, 0xFFFFFFFFu, 0x1Au}) {
    // Text and Hex8 chain on one builder; the hex is upper-case and padded to eight digits, 0x1A
    // giving 0x0000001A.
    EXPECT_EQ(kd::TraceNumberText().Text("0x").Hex8(value).View(), kd::FormatNarrow("0x%08X", value));
  }
}

}  // namespace
