// Splitting one amount of kuruş over several parties so that the parts add up exactly and each is within
// one kuruş of its exact share (largest-remainder apportionment, in integers).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace morvika::pos {

using Weights = std::vector<std::pair<std::int64_t, std::int64_t>>;  // (key, weight); keys may repeat

// Share per key, ascending by key; every key of the input is present. Non-positive weights count as 0;
// when all weights are 0 the smallest key takes the whole amount.
std::map<std::int64_t, std::int64_t> allocate_proportional(std::int64_t amount, const Weights& weights);

// The legs of a payment intent: the parties with a strictly positive share, ascending by key. A zero or
// negative amount gives no legs.
std::vector<std::pair<std::int64_t, std::int64_t>> allocate_intent_legs(const Weights& weights, std::int64_t amount);

}  // namespace morvika::pos
