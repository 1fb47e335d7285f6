// The fillers' divisions: small numbers by one multiplication (the per-row
// colour steps), and any quotient in 32 bits where it fits. Both give what
// the division operator gives, which is their plain form; the tests compare them.
#pragma once

#include <array>
#include <cstdint>

namespace zelkar {

// The range short_quotient answers for: |numerator| <= short_numerator_limit
// and 0 <= divisor < short_divisor_limit.
inline constexpr std::int32_t short_numerator_limit = 65535;
inline constexpr int short_divisor_limit = 512;

namespace short_division_detail {

inline constexpr int shift = 26;

// ceil(2^26 / d) for d >= 1, and 0 for d = 0. With n <= 65535 and d < 512,
// n * ceil(2^26 / d) / 2^26 lies in [n / d, n / d + n * (d - 1) / (d * 2^26)],
// and that excess stays below 1 / d, so the floor is exactly floor(n / d).
constexpr std::array<std::uint32_t, short_divisor_limit> make_reciprocals() {
    std::array<std::uint32_t, short_divisor_limit> table{};
    for (int d = 1; d < short_divisor_limit; ++d)
        table[static_cast<std::size_t>(d)] =
            static_cast<std::uint32_t>(((std::uint64_t{1} << shift) + static_cast<std::uint64_t>(d) - 1) /
                                       static_cast<std::uint64_t>(d));
    return table;
}

inline constexpr std::array<std::uint32_t, short_divisor_limit> reciprocals = make_reciprocals();

}  // namespace short_division_detail

// numerator / divisor truncated toward zero, as the division operator gives
// it, for the range above; 0 for divisor 0.
constexpr std::int32_t short_quotient(std::int32_t numerator, int divisor) {
    const std::int32_t sign = numerator < 0 ? -1 : 0;
    const auto magnitude = static_cast<std::uint64_t>((numerator ^ sign) - sign);
    const auto quotient = static_cast<std::int32_t>(
        (magnitude * short_division_detail::reciprocals[static_cast<std::size_t>(divisor)]) >>
        short_division_detail::shift);
    return (quotient ^ sign) - sign;
}

// numerator / denominator truncated toward zero, as the division operator
// gives it, divided in 32 bits when both operands fit: the same quotient, and
// the quicker division.
inline std::int64_t truncated_quotient(std::int64_t numerator, std::int64_t denominator) {
    constexpr std::int64_t low = INT32_MIN + 1, high = INT32_MAX;
    if (numerator >= low && numerator <= high && denominator >= low && denominator <= high)
        return static_cast<std::int32_t>(numerator) / static_cast<std::int32_t>(denominator);
    return numerator / denominator;
}

}  // namespace zelkar
