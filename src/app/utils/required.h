#pragma once
// Required<T>: a member of an option struct that the caller must give. It has no default
// constructor, so leaving it out of a designated initializer does not compile:
//
//   struct Args { Required<std::string> name; std::optional<int> size; };
//   Args a{.name = "x"};   // fine
//   Args b{.size = 3};     // error: `name` is required
//
// Its value may still be empty where T allows it (Required<std::optional<std::string>> takes
// std::nullopt).

#include <concepts>
#include <utility>

namespace app {

template <class T>
class Required {
 public:
  template <class U>
    requires std::constructible_from<T, U&&>
  Required(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT: implicit on purpose
  // Braced values: `.items = {{"Duty", 100}}` (an empty list needs its type named).
  Required(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

  const T& get() const { return value_; }
  T& get() { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  operator const T&() const { return value_; }  // NOLINT: reads like the value

 private:
  T value_;
};

}  // namespace app
