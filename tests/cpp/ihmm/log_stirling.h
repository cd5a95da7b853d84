// Log unsigned Stirling numbers of the first kind for the infinite-HMM tests,
// from s(n+1, m) = n s(n, m) + s(n, m-1) in log space.
#ifndef CHORDMIX_TESTS_IHMM_LOG_STIRLING_H
#define CHORDMIX_TESTS_IHMM_LOG_STIRLING_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ihmm/transitions.h"

// rows x rows table, row-major: entry (n-1) * rows + (m-1) is log s(n, m);
// entries with m > n are -inf.
inline std::vector<double> log_stirling_table(int rows) {
  const double ninf = -std::numeric_limits<double>::infinity();
  std::vector<double> s(static_cast<size_t>(rows) * rows, ninf);
  auto at = [&](int n, int m) -> double& { return s[(n - 1) * rows + (m - 1)]; };
  auto log_add = [](double a, double b) {
    if (a == -std::numeric_limits<double>::infinity()) return b;
    if (b == -std::numeric_limits<double>::infinity()) return a;
    const double hi = std::max(a, b);
    return hi + std::log1p(std::exp(std::min(a, b) - hi));
  };
  if (rows >= 1) at(1, 1) = 0.0;
  for (int n = 1; n < rows; n++)
    for (int m = 1; m <= n + 1; m++) {
      const double stay = m <= n ? std::log(static_cast<double>(n)) + at(n, m) : ninf;
      const double open = m >= 2 ? at(n, m - 1) : ninf;
      at(n + 1, m) = log_add(stay, open);
    }
  return s;
}

// A rows x rows table held together with the state's view of it, for a
// fixture: the view stays valid as long as the holder.
class LogStirling {
 public:
  explicit LogStirling(int rows) : table_(log_stirling_table(rows)), stirling{table_.data(), rows} {}
  LogStirling(const LogStirling&) = delete;
  LogStirling& operator=(const LogStirling&) = delete;

 private:
  std::vector<double> table_;

 public:
  StirlingTable stirling;
};

#endif  // CHORDMIX_TESTS_IHMM_LOG_STIRLING_H
