// Scoped guards for global state and test hooks: whatever a test changes is put back at
// the end of its scope, also when an assertion leaves the test early, so that tests pass
// repeated and in any order.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Restores a variable (a global, a field, a fixed-size character array) to the value it
// had when the guard was made.
template <class T>
class ScopedValue {
public:
    explicit ScopedValue(T& variable) : variable_(variable) { Copy(saved_, variable_); }
    ~ScopedValue() { Copy(variable_, saved_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    static void Copy(T& to, const T& from) {
        if constexpr (std::is_array_v<T>)
            std::memcpy(to, from, sizeof(T));
        else
            to = from;
    }
    T& variable_;
    T saved_{};
};

// Sets an environment variable (unsets it for nullptr) and restores its old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(saved_ ? saved_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) const {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Runs a function at the end of the scope: resets a test hook of the platform layer
// ("fail the next writes", "fail to create") however the test ends.
template <class F>
class AtScopeExit {
public:
    explicit AtScopeExit(F fn) : fn_(std::move(fn)) {}
    ~AtScopeExit() { fn_(); }
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;

private:
    F fn_;
};
