#pragma once

// The seeded pieces the binding soaks generate their scripts from: a random source that gives the
// same sequence with every standard library (splitmix64), picks from tables of members and
// arguments, and the text of one call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Toolkit::test {

// A member a soak calls, with the argument counts it takes; none for properties and constants.
struct SoakMember {
    const char* name;
    std::vector<int> arities;
};

class SoakCallGenerator {
  public:
    explicit SoakCallGenerator(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    int pick(int n) { return static_cast<int>(below(static_cast<std::size_t>(n))); }
    bool chance(int percent) { return pick(100) < percent; }

    template <class T, std::size_t N> const T& pickOf(const T (&items)[N]) { return items[below(N)]; }
    template <class T> const T& pickOf(const std::vector<T>& items) { return items[below(items.size())]; }

    // "receiver.name(a, b, ...)" with `arity` arguments, each the text argument() returns, in order.
    template <class Argument>
    static std::string call(const std::string& receiver, const char* name, int arity, Argument&& argument) {
        std::string text = receiver + "." + name + "(";
        for (int i = 0; i < arity; ++i) {
            if (i > 0)
                text += ", ";
            text += argument();
        }
        return text + ")";
    }

  private:
    std::uint64_t state;
};

} // namespace Toolkit::test
