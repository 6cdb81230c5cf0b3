// Income, equity curve and drawdown of a signal sequence. Signal i trades at price m + 1 + i.
#pragma once

namespace zorvane {

/// Sum over trades of (holding * exit price - 100); an entry spends 100 at its price.
double CalcProfit(const double* prices, const int* signals, int N, int m);

/// Fills equity[0 .. N]: profit up to each price index, open position marked to market.
void CalcEquity(const double* prices, const int* signals, int N, int m, double* equity);

/// The deepest non-rising run of the equity curve: always writes *start and *end.
void FindDrawdown(const double* equity, int N, int* start, int* end);

} // namespace zorvane
