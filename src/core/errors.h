#pragma once
// The three kinds of failure the program tells apart: a sentence for the
// user, an operating-system error, and an external program that failed.
#include <stdexcept>
#include <string>

namespace core {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A complete sentence meant for the user's log.
class RuntimeError : public Error {
public:
    using Error::Error;
};

// The store's text is not valid JSON or not laid out as a store.
class DecodeError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// The operating system refused: a missing file, a program that cannot start.
class OsError : public Error {
public:
    OsError(const std::string& what, int code = 0) : Error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The file carries the Read-only attribute (Windows): the user's own "do not
// change", which no administrator right lifts.
class ReadOnlyFileError : public OsError {
public:
    using OsError::OsError;
};

// An external program exited with a non-zero status or ran past its bound.
class ExternalProgramError : public Error {
public:
    enum class Kind { NonZeroExit, Timeout };
    ExternalProgramError(Kind kind, const std::string& what, int exit_code = -1,
                         std::string output = {})
        : Error(what), kind_(kind), exit_code_(exit_code), output_(std::move(output)) {}
    Kind kind() const { return kind_; }
    bool timed_out() const { return kind_ == Kind::Timeout; }
    int exit_code() const { return exit_code_; }
    const std::string& output() const { return output_; }

private:
    Kind kind_;
    int exit_code_;
    std::string output_;
};

}  // namespace core
