#pragma once
// Errors raised by the record stores.

#include <stdexcept>
#include <string>

namespace app::repositories {

// A broken business rule; the message is meant for the user and is shown unchanged
// ("Invoice not found", "Payment amount exceeds the invoice's due balance").
class BusinessRuleError : public std::runtime_error {
 public:
  explicit BusinessRuleError(const std::string& message) : std::runtime_error(message) {}
};

// The message of every store that refuses an amount that is not a finite number (an infinity
// or NaN typed or computed): such a value could not be sent to the web service.
inline constexpr const char* AMOUNT_NOT_FINITE = "The amount must be a finite number.";

// The message of every store that refuses an amount beyond money::MAX_AMOUNT:
// "The amount must not be more than ৳999,999,999.99.".
std::string amount_too_large_message();

// A record received from the web service that lacks a required member or holds a value of
// the wrong kind. Raised before anything is written; the message names the member.
class InvalidRecordError : public std::runtime_error {
 public:
  explicit InvalidRecordError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace app::repositories
