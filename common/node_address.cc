// Address formatting and the strict address parser.
#include "common/node_address.h"

namespace morvo {
namespace {

char gAddressText[2][kAddressTextSize];
int gAddressTurn = 0;

const char* FormatIntoTurn(const NodeAddress& address, bool alwaysPoint) {
  char* out = gAddressText[gAddressTurn];
  gAddressTurn ^= 1;
  FormatAddressTo(out, kAddressTextSize, address, alwaysPoint);
  return out;
}

// Writes the decimal digits of `value` at text[n] (room for five); returns
// the length after them.
std::size_t PutNumber(char* text, std::size_t n, unsigned value) {
  char digits[5];
  std::size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (k > 0) text[n++] = digits[--k];
  return n;
}

// Reads the decimal number at text[pos]: at least one digit, value at most
// 65535. Advances `pos` past the digits. False when there is no digit or the
// value is too large.
bool ReadNumber(std::string_view text, std::size_t& pos, std::uint16_t& value) {
  std::uint32_t v = 0;
  std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    if (v > 0xFFFF) return false;
    ++pos;
  }
  if (pos == start) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

bool At(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

}  // namespace

std::size_t FormatAddressTo(char* out, std::size_t size, const NodeAddress& address,
                            bool alwaysPoint) {
  // "zone:net/node.point" with four 16-bit numbers fills kAddressTextSize - 1.
  char text[kAddressTextSize];
  std::size_t length = 0;
  if (address.zone != 0) {
    length = PutNumber(text, length, address.zone);
    text[length++] = ':';
  }
  length = PutNumber(text, length, address.net);
  text[length++] = '/';
  length = PutNumber(text, length, address.node);
  if (alwaysPoint || address.point != 0) {
    text[length++] = '.';
    length = PutNumber(text, length, address.point);
  }
  if (size > 0) {
    std::size_t copy = length < size ? length : size - 1;
    for (std::size_t i = 0; i < copy; ++i) out[i] = text[i];
    out[copy] = '\0';
  }
  return length;
}

const char* FormatAddress(const NodeAddress& address) { return FormatIntoTurn(address, false); }

const char* FormatAddress4D(const NodeAddress& address) { return FormatIntoTurn(address, true); }

bool ParseNodeAddress(std::string_view text, const NodeAddress& previous, NodeAddress& out,
                      std::uint16_t* fakeNet) {
  NodeAddress a = previous;
  a.point = 0;
  std::size_t pos = 0;
  if (!At(text, 0, '.')) {
    std::uint16_t first = 0;
    if (!ReadNumber(text, pos, first)) return false;
    if (At(text, pos, ':')) {
      ++pos;
      a.zone = first;
      if (!ReadNumber(text, pos, a.net) || !At(text, pos, '/')) return false;
      ++pos;
      if (!ReadNumber(text, pos, a.node)) return false;
    } else if (At(text, pos, '/')) {
      ++pos;
      a.net = first;
      if (!ReadNumber(text, pos, a.node)) return false;
    } else {
      a.node = first;
    }
  }
  if (At(text, pos, '.')) {
    ++pos;
    if (!ReadNumber(text, pos, a.point)) return false;
  }
  std::uint16_t fake = 0;
  if (At(text, pos, '-')) {
    if (fakeNet == nullptr) return false;
    ++pos;
    if (!ReadNumber(text, pos, fake)) return false;
  }
  if (pos != text.size()) return false;
  out = a;
  if (fakeNet != nullptr) *fakeNet = fake;
  return true;
}

}  // namespace morvo
