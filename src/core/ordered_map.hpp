// Insertion-ordered map and set: iteration follows the order in which keys were first
// inserted; assigning to an existing key keeps its place, erasing and re-inserting moves
// it to the end. Lookup, insertion and erasure are O(1) on average.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/errors.hpp"

namespace brimsolt::core {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedMap {
public:
    using value_type = std::pair<const K, V>;
    using Entries = std::list<value_type>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& kv : init) insert_or_assign(kv.first, kv.second);
    }
    OrderedMap(const OrderedMap& other) { *this = other; }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            clear();
            for (const auto& kv : other) insert_or_assign(kv.first, kv.second);
        }
        return *this;
    }
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        index_.clear();
        entries_.clear();
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool contains(const K& key) const { return index_.count(key) != 0; }
    std::size_t count(const K& key) const { return index_.count(key); }

    iterator find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? entries_.end() : it->second;
    }
    const_iterator find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? entries_.end() : const_iterator(it->second);
    }

    // Throws LookupError when the key is absent.
    V& at(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) throw LookupError("key not found");
        return it->second->second;
    }
    const V& at(const K& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) throw LookupError("key not found");
        return it->second->second;
    }

    // The value of `key`, or `fallback` when it is absent.
    V get(const K& key, V fallback) const {
        auto it = index_.find(key);
        return it == index_.end() ? std::move(fallback) : it->second->second;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return it->second->second;
        entries_.emplace_back(key, V{});
        auto last = std::prev(entries_.end());
        index_.emplace(key, last);
        return last->second;
    }

    // New keys go to the end; an existing key keeps its place and takes the new value.
    std::pair<iterator, bool> insert_or_assign(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            it->second->second = std::move(value);
            return {it->second, false};
        }
        entries_.emplace_back(key, std::move(value));
        auto last = std::prev(entries_.end());
        index_.emplace(key, last);
        return {last, true};
    }

    // Inserts only when the key is new (like setdefault).
    std::pair<iterator, bool> emplace(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) return {it->second, false};
        return insert_or_assign(key, std::move(value));
    }

    std::size_t erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return 0;
        entries_.erase(it->second);
        index_.erase(it);
        return 1;
    }
    iterator erase(const_iterator pos) {
        index_.erase(pos->first);
        return entries_.erase(pos);
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        if (a.size() != b.size()) return false;
        auto ia = a.begin();
        auto ib = b.begin();
        for (; ia != a.end(); ++ia, ++ib)
            if (!(ia->first == ib->first) || !(ia->second == ib->second)) return false;
        return true;
    }

private:
    Entries entries_;
    std::unordered_map<K, iterator, Hash, Eq> index_;
};

template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedSet {
public:
    using Entries = std::list<K>;
    using const_iterator = typename Entries::const_iterator;
    using iterator = const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<K> init) {
        for (const auto& k : init) insert(k);
    }
    template <class It>
    OrderedSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    OrderedSet(const OrderedSet& other) { *this = other; }
    OrderedSet(OrderedSet&&) noexcept = default;
    OrderedSet& operator=(const OrderedSet& other) {
        if (this != &other) {
            clear();
            for (const auto& k : other) insert(k);
        }
        return *this;
    }
    OrderedSet& operator=(OrderedSet&&) noexcept = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        index_.clear();
        entries_.clear();
    }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool contains(const K& key) const { return index_.count(key) != 0; }
    std::size_t count(const K& key) const { return index_.count(key); }

    // Returns true when the key was new; a present key keeps its place.
    bool insert(const K& key) {
        if (index_.count(key)) return false;
        entries_.push_back(key);
        index_.emplace(key, std::prev(entries_.end()));
        return true;
    }
    std::size_t erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return 0;
        entries_.erase(it->second);
        index_.erase(it);
        return 1;
    }

    friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
        if (a.size() != b.size()) return false;
        for (const auto& k : a)
            if (!b.contains(k)) return false;
        return true;
    }

private:
    Entries entries_;
    std::unordered_map<K, const_iterator, Hash, Eq> index_;
};

}  // namespace brimsolt::core
