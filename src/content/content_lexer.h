// Content-stream lexer: splits a byte range into operands and operator words
// in place. Routines take the range as begin/end pointers and a position (an
// index into the range) that they read and advance; they never fail and never
// move the position past the end. Names stay #-encoded and dictionaries stay
// one piece of raw text.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <algorithm>
#include <span>
#include <vector>

#include "pdf/byte_classes.h"  // content white space (is_pdf_whitespace) and delimiters (is_token_delimiter)
#include "pdf/resource_limits.h"  // array depth

namespace ZelExtract {

inline constexpr int kTokenNumber = 0;
inline constexpr int kTokenName = 1;
inline constexpr int kTokenString = 2;
inline constexpr int kTokenArray = 3;
inline constexpr int kTokenDictionary = 4;

// One operand; only the field of its kind is filled.
struct ZelContentToken {
  int kind = kTokenName;
  double number = 0.0;
  std::string text;                    // name without its slash, as written
  std::vector<uint8_t> bytes;          // decoded string bytes
  std::vector<ZelContentToken> items;  // array elements
  std::string dict_text;               // "<<" through the matching ">>"
};

// The operands waiting for their operator. Taking them off keeps the tokens,
// with the room of their strings and arrays, for the operands that follow:
// a page's text shows read into buffers used again rather than allocated
// per string. size() counts the operands held; the tokens past it are spare.
class ZelOperandStack {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const ZelContentToken& operator[](size_t i) const { return tokens_[i]; }
  const ZelContentToken& back() const { return tokens_[size_ - 1]; }
  ZelContentToken& back() { return tokens_[size_ - 1]; }
  const ZelContentToken* begin() const { return tokens_.data(); }
  const ZelContentToken* end() const { return tokens_.data() + size_; }
  operator std::span<const ZelContentToken>() const { return {tokens_.data(), size_}; }  // NOLINT

  // A token on top of the stack to read the next operand into: a spare one
  // as the last operand left it, or a new one.
  ZelContentToken& push() {
    if (size_ == tokens_.size()) tokens_.emplace_back();
    return tokens_[size_++];
  }
  void pop() { --size_; }
  void clear() { size_ = 0; }
  // Drops the `count` oldest operands: the newer ones move down over them
  // (one move each, where rotating them would swap every token held), and
  // the tokens they leave become spare.
  void drop_oldest(size_t count) {
    std::move(tokens_.begin() + static_cast<std::ptrdiff_t>(count),
              tokens_.begin() + static_cast<std::ptrdiff_t>(size_), tokens_.begin());
    size_ -= count;
  }

 private:
  std::vector<ZelContentToken> tokens_;
  size_t size_ = 0;
};

// True when the last `n` operands are numbers; `out` gets them, narrowed.
bool last_numbers(const ZelOperandStack& operands, size_t n, float* out);

void skip_content_space(const uint8_t* begin, const uint8_t* end, int& pos);
std::string read_regular_token(const uint8_t* begin, const uint8_t* end, int& pos);
bool parse_operand(const uint8_t* begin, const uint8_t* end, int& pos, ZelContentToken& token);
std::vector<ZelContentToken> parse_operand_array(const uint8_t* begin, const uint8_t* end, int& pos);
std::string read_inline_dict(const uint8_t* begin, const uint8_t* end, int& pos);
// Called just after "BI"; leaves the position where the image ends
// (inline_image_end): after its "EI", at the word that ended a dictionary
// without "ID", or at the end. `spaces` are the colour spaces of the
// resources in force (null: none known).
void skip_inline_image(const uint8_t* begin, const uint8_t* end, int& pos,
                       const std::unordered_map<std::string, struct ZelColorSpaceDef>* spaces = nullptr);  // ZelColorSpaceMap

// Reads `begin`..`end` (at most INT_MAX bytes) from `pos` operator by
// operator, as the content interpreter reads content: each operand in place
// at the end of `operands` (the older half dropped once kMaxPendingOperands
// wait), then on_operator(word) for each operator word, which may move
// `pos` (past an inline image); the operands are cleared after it.
template <typename OnOperator>
void read_content_operators(const uint8_t* begin, const uint8_t* end, int& pos, ZelOperandStack& operands,
                            OnOperator&& on_operator) {
  const int length = static_cast<int>(end - begin);
  while (pos < length) {
    skip_content_space(begin, end, pos);
    if (pos >= length) break;
    // The operand is read in place at the end of the stack (a token is a
    // large record) and taken off again when nothing was read.
    if (parse_operand(begin, end, pos, operands.push())) {
      if (operands.size() - 1 >= kMaxPendingOperands) operands.drop_oldest(kMaxPendingOperands / 2);
      continue;
    }
    operands.pop();
    if (pos >= length) break;
    if (is_token_delimiter(begin[pos])) {
      ++pos;
      continue;
    }
    const std::string op = read_regular_token(begin, end, pos);
    if (op.empty()) {
      ++pos;
    } else {
      on_operator(op);
    }
    operands.clear();
  }
}

}  // namespace ZelExtract
