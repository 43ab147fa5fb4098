// The one exception type of the framework, and the always-on internal check.
#pragma once

#include <exception>
#include <string>

namespace Ardo {

// Every failure of the framework, the backends and the translator travels as
// an ardo_exception with a literal English message.
class ardo_exception : public std::exception {
public:
    explicit ardo_exception(const char* message) : message_(message ? message : "") {}
    explicit ardo_exception(std::string message) : message_(std::move(message)) {}
    ardo_exception(const ardo_exception& other) : std::exception(), message_(other.message_) {}
    ardo_exception& operator=(const ardo_exception& other) {
        message_ = other.message_;
        return *this;
    }
    ~ardo_exception() override = default;

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace Ardo

// Internal consistency checks stay on in every build and never abort: a broken
// invariant becomes an ardo_exception whose message is the tested expression.
#define ARDO_CHECK(expr)                                   \
    do {                                                   \
        if (!(expr)) throw ::Ardo::ardo_exception(#expr);  \
    } while (false)
