// How everything in the engine that can fail says so: a code that callers
// branch on and the message the user sees, in the words the front ends show.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace rovalta {

class [[nodiscard]] Status {
 public:
  enum class Code {
    ok,
    bad_value,          // a parameter the user gave cannot be used
    read_failed,        // an input file could not be opened or read
    write_failed,       // an output file could not be created or written
    capacity_exceeded,  // the data would not fit into the store
    out_of_memory,
    stopped,        // the caller asked the work to stop
    too_much_work,  // the work would pass the bound the caller set
  };

  Status() = default;  // success
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status bad_value(std::string message) { return {Code::bad_value, std::move(message)}; }
  // The run-time library's words, which the windows show too.
  static Status out_of_memory() { return {Code::out_of_memory, "Out of memory"}; }
  static Status stopped() { return {Code::stopped, "stopped"}; }

  bool ok() const { return code_ == Code::ok; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::ok;
  std::string message_;
};

// A value, or the status that says why there is none.
template <class T>
class [[nodiscard]] StatusOr {
 public:
  StatusOr(T value) : value_(std::move(value)) {}          // NOLINT: implicit, as a return value
  StatusOr(Status status) : status_(std::move(status)) {}  // NOLINT: implicit, as a return value

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace rovalta
