#pragma once
// Sets (or, with null, unsets) an environment variable for the object's lifetime and puts the
// previous state back. Only while no other thread reads the environment.

#include <cstdlib>
#include <optional>
#include <string>

namespace halvo::test {

class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        set(value);
    }
    ~ScopedEnvironment() { set(previous ? previous->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* value) {
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

  private:
    std::string name;
    std::optional<std::string> previous;
};

} // namespace halvo::test
