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

namespace zorvane {

/// Positions instead of signals: positions[i] (-1 short, 0 flat, 1 long) is the position held
/// after the trade at price m + 1 + i, i = 0 .. N - m - 1, the last 0 (the close-out). A change
/// of position trades at that price: a long or a short position opened there holds 100 / P
/// units (0 at a price of 0), a short one earning the mirror of a long one, -holding times each
/// price change; every change also costs `cost` per unit traded (the holding closed plus the
/// holding opened). With long positions only and a cost of 0 these give the bits of CalcProfit,
/// CalcEquity and StepIncome on the signals the positions come from.

/// Sum over trades: a long entry spends 100 and its exit earns holding * P, a short entry earns
/// 100 and its exit spends holding * P; each change's cost is subtracted after its legs.
double PositionProfit(const double* prices, const int* positions, int N, int m, double cost);

/// Fills equity[0 .. N]: equity[k] = equity[k - 1] plus the income of the position held over
/// the change from k - 1 to k, less the cost of a change at k.
void PositionEquity(const double* prices, const int* positions, int N, int m, double cost,
                    double* equity);

/// income[0 .. N - 1]: the income of steps 1 .. N as PositionEquity adds it (its increment,
/// computed as the product, the cost subtracted from it).
void PositionStepIncome(const double* prices, const int* positions, int N, int m, double cost,
                        double* income);

} // namespace zorvane
