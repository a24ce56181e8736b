#pragma once

namespace CCoreSpace {

// The sensor's infrared power is chosen by a vote: several rounds each measure
// the pulse-wave amplitude, and each round asks for more power (+1) when the
// signal is weak, less (-1) when it is strong.
namespace GainControl {

constexpr int rounds = 5;
constexpr int reportsPerRound = 160;
constexpr int lowestLevel = 0;
constexpr int defaultLevel = 1;
constexpr int highestLevel = 2;
constexpr int defaultUpperBound = 700;
constexpr int defaultLowerBound = 200;

// +1 at or below the lower bound, -1 at or above the upper bound, else 0.
int vote(int amplitude, int lowerBound, int upperBound);
// The power level the sum of the rounds' votes asks for.
int levelForVotes(int voteSum);

} // namespace GainControl
} // namespace CCoreSpace
