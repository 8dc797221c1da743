/*
 * Rounds each proportional share down, then hands the leftover units to the largest remainders. It
 * works on the magnitude and restores the sign last, so -100 splits as the mirror image of 100.
 * The payment legs are a filter over the same split.
 */
#include "pos/alloc/alloc.hpp"

#include <algorithm>
#include <numeric>

namespace morvika::pos {

std::map<std::int64_t, std::int64_t> allocate_proportional(std::int64_t amount, const Weights& weights) {
  std::map<std::int64_t, std::int64_t> out;
  if (weights.empty()) return out;

  std::map<std::int64_t, std::int64_t> per_key;
  // Weights of a repeated key are summed first, so that key is rounded only once.
  for (auto [key, w] : weights) per_key[key] += w > 0 ? w : 0;
  for (auto& [key, w] : per_key) out[key] = 0;
  if (amount == 0) return out;

  // Magnitude as unsigned so that the most negative amount (2^63) is representable.
  const unsigned __int128 magnitude =
      amount < 0 ? static_cast<unsigned __int128>(-(static_cast<__int128>(amount))) : static_cast<unsigned __int128>(amount);
  const bool negative = amount < 0;

  struct Part {
    std::int64_t key;
    size_t index;
    unsigned __int128 quotient;
    unsigned __int128 remainder;
  };
  std::vector<Part> parts;
  unsigned __int128 total = 0;
  for (auto& [key, w] : per_key) total += static_cast<unsigned __int128>(w);

  auto sign = [&](unsigned __int128 v) {
    return negative ? static_cast<std::int64_t>(-static_cast<__int128>(v)) : static_cast<std::int64_t>(v);
  };

  if (total == 0) {
    out.begin()->second = sign(magnitude);
    return out;
  }

  size_t index = 0;
  unsigned __int128 given = 0;
  for (auto& [key, w] : per_key) {
    // Both factors are below 2^64, so the product fits in 128 bits.
    unsigned __int128 product = magnitude * static_cast<unsigned __int128>(w);
    unsigned __int128 q = product / total;
    parts.push_back({key, index++, q, product - q * total});
    given += q;
  }
  unsigned __int128 leftover = magnitude - given;

  std::vector<Part*> order;
  // The pointers stay valid because parts no longer grows.
  for (auto& p : parts) order.push_back(&p);
  // Ties go to the smaller key: 100 over three weights of 1 gives 33 each, remainder 1, and the
  // first key gets 34.
  std::sort(order.begin(), order.end(), [](const Part* a, const Part* b) {
    if (a->remainder != b->remainder) return a->remainder > b->remainder;
    return a->index < b->index;
  });
  // The remainders sum to leftover * total and each is below total, so leftover is less than the
  // number of parts and one pass uses it up.
  for (size_t i = 0; i < order.size() && leftover > 0; ++i, --leftover) order[i]->quotient += 1;

  for (const auto& p : parts) out[p.key] = sign(p.quotient);
  return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> allocate_intent_legs(const Weights& weights, std::int64_t amount) {
  std::vector<std::pair<std::int64_t, std::int64_t>> legs;
  if (amount <= 0 || weights.empty()) return legs;
  for (auto [key, share] : allocate_proportional(amount, weights))
    if (share > 0) legs.emplace_back(key, share);
  return legs;
}

}  // namespace morvika::pos
