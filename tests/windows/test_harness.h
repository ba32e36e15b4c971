#pragma once

// A small test harness for the cross-compiled Windows tests (GoogleTest is not built for
// mingw-w64 here). TEST_CASE registers a test; CHECK records a failure and goes on; REQUIRE
// records one and ends the test. test_main.cpp runs them all and exits non-zero on a failure.

#include <sstream>
#include <string>
#include <vector>

namespace harness {

struct TestCase {
    const char* name;
    void (*body)();
};

std::vector<TestCase>& registry();

struct Registrar {
    Registrar(const char* name, void (*body)()) { registry().push_back({name, body}); }
};

// Thrown by REQUIRE to end the current test.
struct RequireFailed {};

void fail(const char* file, int line, const std::string& message);

// A value as a failure message shows it: texts quoted with non-printable bytes escaped.
std::string describe(const std::string& value);
std::string describe(const char* value);
template <typename T>
std::string describe(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename A, typename B>
bool checkEqual(const A& actual, const B& expected, const char* file, int line,
                const char* actualText, const char* expectedText) {
    if (actual == expected) return true;
    fail(file, line,
         std::string(actualText) + " == " + expectedText + "\n      actual:   " + describe(actual) +
             "\n      expected: " + describe(expected));
    return false;
}

}  // namespace harness

#define TEST_CASE(name)                                             \
    static void name();                                             \
    static const harness::Registrar name##_registrar(#name, &name); \
    static void name()

#define CHECK(condition)                                                 \
    do {                                                                 \
        if (!(condition)) harness::fail(__FILE__, __LINE__, #condition); \
    } while (0)

#define REQUIRE(condition)                                 \
    do {                                                   \
        if (!(condition)) {                                \
            harness::fail(__FILE__, __LINE__, #condition); \
            throw harness::RequireFailed{};                \
        }                                                  \
    } while (0)

#define CHECK_EQ(actual, expected) \
    harness::checkEqual((actual), (expected), __FILE__, __LINE__, #actual, #expected)

#define CHECK_THROWS_AS(expression, type)                                              \
    do {                                                                               \
        bool caught_ = false;                                                          \
        try {                                                                          \
            (void)(expression);                                                        \
        } catch (const type&) {                                                        \
            caught_ = true;                                                            \
        } catch (...) {                                                                \
        }                                                                              \
        if (!caught_) harness::fail(__FILE__, __LINE__, #expression " throws " #type); \
    } while (0)
