// Environment variables a test changes, put back as they were when it ends, however it ends.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reads and writes single environment variables, and restores a whole set of them at the end of a
// scope. The guard saves values through one helper and writes them back through the other, so it
// must be built before the first change. A variable that was unset is unset again.
inline std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// Unset for nullopt.
inline void set_env(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

class scoped_env {
  public:
    scoped_env(std::initializer_list<const char*> names) {
        for (const char* name : names)
            kept_.emplace_back(name, env_value(name));
    }
    ~scoped_env() {
        for (const auto& [name, value] : kept_)
            set_env(name.c_str(), value);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    // Names are kept as strings of their own, in the order listed.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};
