#pragma once
// Lists and maps shared between threads, each guarded by its own re-entrant lock.
// A caller that needs several steps under one hold takes `lock` itself.
#include <list>
#include <map>
#include <utility>

#include "platform/Lock.h"

template <typename T>
class CSyncList {
public:
    virtual ~CSyncList() = default;

    void Add(const T& item, bool atTail) {
        CAutoLock hold(lock);
        if (atTail)
            items.push_back(item);
        else
            items.push_front(item);
    }
    void AddTail(const T& item) { Add(item, true); }
    void AddTail(T&& item) {
        CAutoLock hold(lock);
        items.push_back(std::move(item));
    }

    bool PopFront(T* out) {
        CAutoLock hold(lock);
        if (items.empty()) return false;
        *out = std::move(items.front());
        items.pop_front();
        return true;
    }
    bool PopBack(T* out) {
        CAutoLock hold(lock);
        if (items.empty()) return false;
        *out = std::move(items.back());
        items.pop_back();
        return true;
    }
    void RemoveAll() {
        CAutoLock hold(lock);
        items.clear();
    }
    int GetCount() {
        CAutoLock hold(lock);
        return static_cast<int>(items.size());
    }

    std::list<T> items;  // guarded by lock
    CCriticalSection lock;
};

template <typename K, typename V>
class CSyncMap {
public:
    virtual ~CSyncMap() = default;

    // Never overwrites: a present key keeps its value.
    void SetAt(const K& key, const V& value) {
        CAutoLock hold(lock);
        items.emplace(key, value);
    }
    bool Lookup(const K& key, V* out) {
        CAutoLock hold(lock);
        auto it = items.find(key);
        if (it == items.end()) return false;
        *out = it->second;
        return true;
    }
    bool RemoveKey(const K& key) {
        CAutoLock hold(lock);
        auto it = items.find(key);
        if (it == items.end()) return false;
        if (cursor == it) cursor = items.end();
        items.erase(it);
        return true;
    }
    // The pointer is only good as a presence test: the lock is released on return.
    V* Find(const K& key) {
        CAutoLock hold(lock);
        auto it = items.find(key);
        return it == items.end() ? nullptr : &it->second;
    }
    void RemoveAll() {
        CAutoLock hold(lock);
        items.clear();
        cursor = items.end();
    }
    int GetCount() {
        CAutoLock hold(lock);
        return static_cast<int>(items.size());
    }

    std::map<K, V> items;                     // guarded by lock
    typename std::map<K, V>::iterator cursor{};  // set and advanced by callers during a locked walk
    CCriticalSection lock;
};
