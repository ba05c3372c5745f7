#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for window titles and process names, which arrive as UTF-8. Bytes that do not
// form valid UTF-8 count as one character each and are passed through untouched.
namespace mervalo::detection {

// Full Unicode lower-casing, the same in every locale. The answer is always valid UTF-8.
[[nodiscard]] std::string lower_case(std::string_view text);

// The White_Space property of Unicode.
[[nodiscard]] bool is_unicode_whitespace(char32_t);

[[nodiscard]] std::string_view trim_whitespace(std::string_view text);
// Splits at Unicode whitespace and joins the non-empty pieces with one blank.
[[nodiscard]] std::string collapse_whitespace(std::string_view text);

// The count of Unicode scalar values.
[[nodiscard]] std::size_t scalar_count(std::string_view text);
// The first `count` scalar values (all of the text when it is shorter).
[[nodiscard]] std::string_view first_scalars(std::string_view text, std::size_t count);
// The text up to, not including, the first scalar for which `stop` holds.
[[nodiscard]] std::string_view take_until(std::string_view text, bool (*stop)(char32_t));

// Removes the bidirectional embedding, override, isolate and mark characters.
[[nodiscard]] std::string remove_direction_marks(std::string_view text);

// The runs of ASCII letters, digits and "-"; every other character separates runs.
[[nodiscard]] std::vector<std::string_view> ascii_word_runs(std::string_view text);

}
