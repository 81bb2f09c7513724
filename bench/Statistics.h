// The figures the benchmarks report of their samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The sample at `fraction` of the sorted samples (0.5 the lower middle, 0.99 the 99th
// percentile), by rank rounded down; 0 without samples.
inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The middle sample, or the mean of the two middle ones; 0 without samples.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
