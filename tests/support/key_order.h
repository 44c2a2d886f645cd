// Keyframes of several animated nodes in the order an animation stores them for its
// interpolator: the first keys of the nodes, their second keys, then every later key
// ordered by the time of the key it follows (nodes in order among equal times).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <class Key>
struct OrderedKeys {
    std::vector<Key> keys;
    std::vector<int> prev;  // index of the previous key of the same node, -1 for none
};

// timeOf(key) gives a key's time.
template <class Key, class TimeOf>
OrderedKeys<Key> OrderKeys(const std::vector<std::vector<Key>>& nodes, TimeOf timeOf) {
    std::vector<std::pair<size_t, size_t>> order;  // (node, key index within the node)
    for (size_t k = 0; k < 2; ++k)
        for (size_t n = 0; n < nodes.size(); ++n)
            order.push_back({n, k});
    std::vector<std::pair<size_t, size_t>> later;
    for (size_t n = 0; n < nodes.size(); ++n)
        for (size_t k = 2; k < nodes[n].size(); ++k)
            later.push_back({n, k});
    std::stable_sort(later.begin(), later.end(), [&](const auto& a, const auto& b) {
        return timeOf(nodes[a.first][a.second - 1]) < timeOf(nodes[b.first][b.second - 1]);
    });
    order.insert(order.end(), later.begin(), later.end());
    OrderedKeys<Key> out;
    for (size_t i = 0; i < order.size(); ++i) {
        out.keys.push_back(nodes[order[i].first][order[i].second]);
        int prev = -1;
        for (size_t j = 0; j < i; ++j)
            if (order[j].first == order[i].first && order[j].second + 1 == order[i].second) prev = (int)j;
        out.prev.push_back(prev);
    }
    return out;
}
