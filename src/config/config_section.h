#pragma once
// One configuration section: a map from text keys to JSON values that lives as long as its store.
// Components keep a reference for the whole run; reload, the master reset and a preview rollback
// refill it in place. Every access takes the store's lock, so worker threads may read single keys
// while the GUI thread changes the configuration.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config_model.h"

namespace pelko {

class ConfigManager;

class Section final {
public:
    using Json = nlohmann::ordered_json;

    Section(std::string name, std::shared_mutex& lock) : _name(std::move(name)), _lock(lock) {}
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    const std::string& name() const { return _name; }

    // Moves on every change of the map (put, erase, update, refill) to a value no section of the
    // process has had before, so a reader on the GUI thread can keep an index of it and rebuild
    // that only when the value moves.
    std::uint64_t generation() const { return _generation.load(std::memory_order_acquire); }

    // The stored value, or `fallback` when the key is absent.
    Json get(std::string_view key, Json fallback = nullptr) const {
        std::shared_lock lock(_lock);
        auto it = _data.find(key);
        return it == _data.end() ? std::move(fallback) : *it;
    }

    // A typed read: `fallback` when the key is absent, null or of another kind. Integers accept any
    // finite number (truncated toward zero) but never a boolean.
    template <typename T>
    T value(std::string_view key, T fallback) const {
        std::shared_lock lock(_lock);
        auto it = _data.find(key);
        if (it == _data.end()) return fallback;
        return convert<T>(*it, std::move(fallback));
    }

    std::string value(std::string_view key, const char* fallback) const {
        return value<std::string>(key, std::string(fallback));
    }

    bool contains(std::string_view key) const {
        std::shared_lock lock(_lock);
        return _data.contains(key);
    }

    // Stores in place; schedules no save (call the store's save() or set() for that). Throws
    // std::invalid_argument, storing nothing, for a value nested deeper than config.json can hold.
    void put(std::string_view key, Json value) {
        config::require_setting_fits(_name, key, value);
        std::unique_lock lock(_lock);
        _data[std::string(key)] = std::move(value);
        _touch();
    }

    // Removes the key; removing an absent key is no error. True when it was present.
    bool erase(std::string_view key) {
        std::unique_lock lock(_lock);
        _touch();
        return _data.erase(std::string(key)) > 0;
    }

    // A deep copy of the whole map.
    Json snapshot() const {
        std::shared_lock lock(_lock);
        return _data;
    }

    std::size_t size() const {
        std::shared_lock lock(_lock);
        return _data.size();
    }

    std::vector<std::string> keys() const {
        std::shared_lock lock(_lock);
        std::vector<std::string> out;
        for (auto it = _data.begin(); it != _data.end(); ++it) out.push_back(it.key());
        return out;
    }

    // Runs `fn` on the map under the exclusive lock, for changes of several keys at once. `fn`
    // must leave it a map and must not call back into the store.
    template <typename F>
    void update(F&& fn) {
        std::unique_lock lock(_lock);
        fn(_data);
        if (!_data.is_object()) _data = Json::object();
        _touch();
    }

private:
    friend class ConfigManager;

    // The store calls it after it refills _data directly.
    void _touch() {
        static std::atomic<std::uint64_t> changes{0};
        _generation.store(changes.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    template <typename T>
    static T convert(const Json& v, T fallback) {
        if constexpr (std::is_same_v<T, Json>) {
            return v;
        } else if constexpr (std::is_same_v<T, bool>) {
            return v.is_boolean() ? v.get<bool>() : fallback;
        } else if constexpr (std::is_integral_v<T>) {
            if (v.is_boolean() || !v.is_number()) return fallback;
            if (v.is_number_float()) {
                double d = std::trunc(v.get<double>());
                if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
                    d > static_cast<double>(std::numeric_limits<T>::max()))
                    return fallback;
                return static_cast<T>(d);
            }
            if (v.is_number_unsigned()) {
                auto u = v.get<unsigned long long>();
                return u > static_cast<unsigned long long>(std::numeric_limits<T>::max()) ? fallback : static_cast<T>(u);
            }
            auto i = v.get<long long>();
            if (i < static_cast<long long>(std::numeric_limits<T>::min()) ||
                (i > 0 && static_cast<unsigned long long>(i) > static_cast<unsigned long long>(std::numeric_limits<T>::max())))
                return fallback;
            return static_cast<T>(i);
        } else if constexpr (std::is_floating_point_v<T>) {
            return (v.is_number() && !v.is_boolean()) ? v.get<T>() : fallback;
        } else if constexpr (std::is_convertible_v<std::string, T>) {
            return v.is_string() ? T(v.get<std::string>()) : fallback;
        } else {
            static_assert(std::is_same_v<T, Json>, "unsupported section value type");
        }
    }

    std::string _name;
    std::shared_mutex& _lock;
    Json _data = Json::object();  // guarded by _lock
    std::atomic<std::uint64_t> _generation{0};
};

}  // namespace pelko
