/*
 * Keeps script strings as counted blocks in guest memory and implements the natives that work on
 * them. A native receives the address of a variable, reads the block address from it and copies
 * argument text out of guest memory. It then changes the block in place, which needs a reference
 * count of 1 and enough capacity, or builds a new block. New blocks are allocated before the old
 * one is released, so a failed allocation leaves the variable as it was. Formats and scans are
 * first checked to hold integer conversions alone. RegisterScriptStringType attaches the natives
 * to the script type.
 */
#include "game/script/script_string.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Misc/cstring.h"
#include "engine/Misc/object_stream.h"
#include "game/script/script_decl.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"

namespace ScriptString {

namespace {

// Three 32-bit fields come first, so the characters of a block start at block + 12.
constexpr uint32_t kHeader = 12;
// Far above 1, so code that looks at the count alone takes the empty block for shared and does not
// write to it.
constexpr int32_t kEmptyRefs = 0x40000000;
// Longest text a string block holds.
constexpr uint32_t kMaxLength = 1u << 24;

x86::GuestMemory& Mem() { return x86::GuestMemory::Get(); }

struct Header {
  int32_t refs, capacity, length;
};

// Copies the 12 bytes out instead of handing back a pointer, so callers edit their copy and must
// call WriteHeader to store it. On false, h is untouched.
bool ReadHeader(uint32_t block, Header* h) {
  uint8_t* p = Mem().Ptr(block, kHeader);
  if (!p) return false;
  std::memcpy(h, p, kHeader);
  return true;
}

void WriteHeader(uint32_t block, const Header& h) { Mem().Write(block, &h, kHeader); }

// The text a guest address names, bounded by committed memory; false for 0
// and for text without a terminator.
bool GuestText(uint32_t address, std::string* out) {
  if (!address) return false;
  std::string_view view;
  if (!Mem().Text(address, kMaxLength, &view)) return false;
  // A copy, because the address may lie inside the variable's own block, which the caller may
  // overwrite or free before it is done with the text.
  out->assign(view.data(), view.size());
  return true;
}

// The variable's current block; false when the receiver is not a variable.
bool ReadVar(uint32_t var, uint32_t* block) { return var && Mem().Read32(var, block); }
void WriteVar(uint32_t var, uint32_t block) { Mem().Write32(var, block); }

// Replaces the variable's block with a fresh one holding text.
void AssignFresh(uint32_t var, std::string_view text, uint32_t capacity) {
  uint32_t old = 0;
  if (!ReadVar(var, &old)) return;
  // Allocation comes first and release last: on failure the variable keeps its old block, and text
  // may still view that block while it is copied.
  uint32_t block = NewBlock(text, capacity);
  if (!block) return;
  WriteVar(var, block);
  ReleaseBlock(old);
}

// Writes text into a unique block with room for it.
void WriteInPlace(uint32_t block, std::string_view text) {
  // The caller must have checked the capacity; nothing here does. The reference count and capacity
  // are read back and kept, and only the length changes.
  Header h;
  ReadHeader(block, &h);
  Mem().Write(block + kHeader, text.data(), uint32_t(text.size()));
  const uint8_t zero = 0;
  Mem().Write(block + kHeader + uint32_t(text.size()), &zero, 1);
  h.length = int32_t(text.size());
  WriteHeader(block, h);
}

}  // namespace

// Allocated on the first call and kept for good. The 16 bytes are the 12-byte header and four
// zeros, so its character address reads as a terminated empty text.
uint32_t EmptyBlock() {
  static uint32_t block = Mem().Alloc(16);
  // Scripts can write anywhere in guest memory: keep the shared block sane.
  if (block) {
    uint8_t bytes[16] = {};
    const Header h = {kEmptyRefs, 0, 0};
    std::memcpy(bytes, &h, kHeader);
    Mem().Write(block, bytes, sizeof bytes);  // drops code a script decoded there
  }
  return block;
}

uint32_t NewBlock(std::string_view text, uint32_t capacity) {
  // Raising the capacity first lets the next test refuse oversized text as well as an oversized
  // request.
  if (capacity < text.size()) capacity = uint32_t(text.size());
  if (capacity > kMaxLength) return 0;
  // The extra byte holds the terminator: "abc" with capacity 3 takes 12 + 3 + 1 = 16 bytes.
  uint32_t block = Mem().Alloc(kHeader + capacity + 1);
  if (!block) return 0;
  // The header must be in place before WriteInPlace, which reads it back to fill in the length.
  // The caller owns the single reference.
  WriteHeader(block, Header{1, int32_t(capacity), 0});
  WriteInPlace(block, text);
  return block;
}

// Compares the header with the allocation's size, since a script may have overwritten it. In an
// allocation of 64 bytes, a capacity of 1000 needs 1013 and is rejected. The empty block passes
// without the size test.
bool IsBlock(uint32_t block) {
  if (!block) return false;
  if (block == EmptyBlock()) return true;
  uint32_t size = Mem().BlockSize(block);
  Header h;
  if (size < kHeader + 1 || !ReadHeader(block, &h)) return false;
  return h.refs >= 1 && h.length >= 0 && h.capacity >= h.length && uint64_t(kHeader) + uint32_t(h.capacity) + 1 <= size;
}

void ReleaseBlock(uint32_t block) {
  if (!block || block == EmptyBlock() || !IsBlock(block)) return;
  Header h;
  ReadHeader(block, &h);
  // IsBlock has ensured a count of at least 1, so this cannot go below 0. The last reference frees
  // the block without writing the header back.
  if (--h.refs > 0) {
    WriteHeader(block, h);
    return;
  }
  Mem().Free(block);
}

void AddRefBlock(uint32_t block) {
  if (!block || block == EmptyBlock() || !IsBlock(block)) return;
  Header h;
  ReadHeader(block, &h);
  ++h.refs;
  WriteHeader(block, h);
}

// The view points straight into guest memory, so it holds only until the block is written or
// freed. Callers that write elsewhere in guest memory first take a copy.
std::string_view Text(uint32_t block) {
  if (!block || block == EmptyBlock() || !IsBlock(block)) return {};
  Header h;
  ReadHeader(block, &h);
  return std::string_view(reinterpret_cast<const char*>(Mem().Base() + block + kHeader), size_t(h.length));
}

// A word that is not a block yields the empty block's characters, so the script reads an empty
// text.
uint32_t CharsAddress(uint32_t block) { return (IsBlock(block) ? block : EmptyBlock()) + kHeader; }

// Returns 0 for a word that is not a block, a count no valid block has.
int32_t RefCount(uint32_t block) {
  Header h;
  return IsBlock(block) && ReadHeader(block, &h) ? h.refs : 0;
}

int32_t Capacity(uint32_t block) {
  Header h;
  return IsBlock(block) && ReadHeader(block, &h) ? h.capacity : 0;
}

void StoreText(uint32_t* slot, uint32_t textAddress) {
  uint32_t old = *slot;
  std::string text;
  if (!GuestText(textAddress, &text)) {
    if (old == EmptyBlock()) return;
    *slot = EmptyBlock();
    ReleaseBlock(old);
    return;
  }
  bool own = IsBlock(old) && old != EmptyBlock();
  // Storing a variable's own characters changes nothing. Without this test a shared block would be
  // copied for no gain.
  if (own && textAddress == old + kHeader) return;
  // Stays zero when the slot holds no block of its own, so the capacity below then comes from the
  // new text alone.
  Header h{};
  if (own) ReadHeader(old, &h);
  // A shared block must not be written, since other variables would see the change. Storing 3
  // characters over a shared text of 10 gives a new block with capacity 10 and length 3.
  if (!own || h.refs > 1 || uint32_t(h.capacity) < text.size()) {
    // Room for the longer of the old and the new text, never their sum.
    uint32_t block = NewBlock(text, std::max(uint32_t(h.length), uint32_t(text.size())));
    // The slot still holds the old block here, so a failed allocation loses nothing.
    if (!block) return;
    *slot = block;
    ReleaseBlock(old);
    return;
  }
  WriteInPlace(old, text);
}

void SerializeScriptString(uint32_t* slot) {
  CObjectStream* archive = GetScriptArchive();
  if (!archive) return;
  // An empty string is stored as its length alone, four zero bytes.
  if (!archive->IsReading()) {
    std::string_view text = Text(*slot);
    archive->WriteU32(uint32_t(text.size()));
    if (!text.empty()) archive->Write(text.data(), uint32_t(text.size()));
    return;
  }
  int32_t n = 0;
  std::string text;
  // The length comes from the archive, so it is checked against the remaining size and the limit
  // before it drives the loop.
  bool ok = archive->ReadI32(&n) && n >= 0 && n <= archive->GetRemaining() && uint32_t(n) <= kMaxLength;
  // Text of unknown remaining size grows only as its bytes arrive.
  while (ok && text.size() < size_t(n)) {
    char chunk[4096];
    // A length of 10000 is read in pieces of 4096, 4096 and 1808 bytes.
    uint32_t want = uint32_t(std::min<size_t>(sizeof chunk, size_t(n) - text.size())), got = 0;
    archive->ReadCount(chunk, want, &got);
    text.append(chunk, got);
    // A short read ends the loop and is treated as a failure, even though some characters arrived.
    ok = got == want;
  }
  if (!ok) {
    // A bad length need not have set a stream error, so one is set here. A state that is neither
    // OK nor END is kept.
    if (archive->m_State == STREAM_OK || archive->m_State == STREAM_END) archive->m_State = STREAM_ERROR;
    text.clear();
  }
  // After a failed read this makes a block of length 0, so the slot loses its old text and never
  // holds part of the new one.
  uint32_t block = NewBlock(text, uint32_t(text.size()));
  if (!block) return;
  ReleaseBlock(*slot);
  *slot = block;
}

// ---------------------------------------------------------------- formats

namespace {

// Integer conversions of a printf format, -1 for any other conversion. With
// longest, also a bound of the formatted length (saturating at 2^32).
template <class Char>
int CountPrintfIntegers(std::basic_string_view<Char> f, uint64_t* longest = nullptr) {
  // The bound is the sum of the literal characters and the largest size of each conversion. "%08d
  // of %d" gives 12 + 4 + 12 = 28 and the count 2.
  constexpr uint64_t kSaturated = uint64_t(1) << 32;
  auto number = [&f](size_t* i) {
    uint64_t n = 0;
    while (*i < f.size() && f[*i] >= '0' && f[*i] <= '9') {
      // Clamping at each digit keeps a width with very many digits from wrapping round to a small
      // number.
      n = std::min<uint64_t>(n * 10 + uint64_t(f[*i] - '0'), uint64_t(1) << 32);
      ++*i;
    }
    return n;
  };
  int count = 0;
  uint64_t length = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      ++length;
      continue;
    }
    // A lone "%" at the end of the format is refused.
    if (++i >= f.size()) return -1;
    if (f[i] == '%') {
      ++length;
      continue;
    }
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')) ++i;
    uint64_t width = number(&i), precision = 0;
    if (i < f.size() && f[i] == '.') {
      ++i;
      precision = number(&i);
    }
    // One "l", or "h" or "hh", is accepted. In "%lld" the second "l" reaches the switch and gives
    // -1, which matters because the arguments are 32-bit. A "*" width also ends there, so no
    // conversion takes a second argument.
    if (i < f.size() && (f[i] == 'l' || f[i] == 'h')) {
      Char first = f[i++];
      if (first == 'h' && i < f.size() && f[i] == 'h') ++i;
    }
    if (i >= f.size()) return -1;
    switch (f[i]) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        ++count;
        break;
      default:
        return -1;
    }
    // A 32-bit integer takes at most 11 digits with a sign or 12 with "#" in
    // octal; the precision's digits come with at most a sign or "0x".
    length = std::min(length + std::max({width, precision + 2, uint64_t(12)}), kSaturated);
  }
  if (longest) *longest = length;
  return count;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base in use, so a character that is no digit ends the number.
  return 99;
}

// One integer of the given base (0: by prefix) within width characters.
bool ScanInteger(std::string_view in, size_t* pos, int base, size_t width, uint32_t* out) {
  // A width of 0 means no limit. The sign and the "0x" prefix count towards the width.
  size_t p = *pos, end = width ? std::min(in.size(), p + width) : in.size();
  bool negative = false;
  if (p < end && (in[p] == '-' || in[p] == '+')) negative = in[p++] == '-';
  // The prefix is taken only when a hex digit follows within the width. For "0xg" the number is
  // just "0", and the scan stops at the "x".
  if ((base == 16 || base == 0) && p + 1 < end && in[p] == '0' && (in[p + 1] == 'x' || in[p + 1] == 'X') &&
      p + 2 < end && DigitOf(in[p + 2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p < end && in[p] == '0' ? 8 : 10;
  }
  size_t first = p;
  // Arithmetic wraps modulo 2^32, so "4294967295" and "-1" store the same word.
  uint32_t value = 0;
  while (p < end && DigitOf(in[p]) < base) value = value * uint32_t(base) + uint32_t(DigitOf(in[p++]));
  // Without a digit nothing is consumed: a lone sign leaves pos where it was.
  if (p == first) return false;
  *out = negative ? 0u - value : value;
  *pos = p;
  return true;
}

// The scan of the integer-only format: items converted, -1 when the input
// ended before the first one. refs receive the values in order.
int ScanIntegers(std::string_view in, std::string_view f, const uint32_t* refs) {
  // Scanning "12,ff" with "%d,%x" stores 12, matches the comma, stores 255 and returns 2.
  size_t pos = 0;
  int count = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    // A space in the format matches any run of white space in the input, including none.
    if (IsSpace(c)) {
      while (pos < in.size() && IsSpace(in[pos])) ++pos;
      continue;
    }
    if (c != '%' || (i + 1 < f.size() && f[i + 1] == '%')) {
      // For "%%" this moves to the second "%", which is then compared like any literal.
      if (c == '%') ++i;
      if (pos >= in.size()) return count ? count : -1;
      if (in[pos] != f[i]) return count;
      ++pos;
      continue;
    }
    // Relies on CountScanConversions having accepted the format: a conversion letter is sure to
    // follow, so the unchecked reads of f[i] stay inside it.
    ++i;
    size_t width = 0;
    while (f[i] >= '0' && f[i] <= '9') width = width * 10 + size_t(f[i++] - '0');
    if (f[i] == 'l') ++i;
    int base = f[i] == 'x' || f[i] == 'X' ? 16 : f[i] == 'o' ? 8 : f[i] == 'i' ? 0 : 10;
    while (pos < in.size() && IsSpace(in[pos])) ++pos;
    if (pos >= in.size()) return count ? count : -1;
    uint32_t value;
    if (!ScanInteger(in, &pos, base, width, &value)) return count;
    // Each value is stored as soon as it is read, so a scan that stops early leaves the earlier
    // references changed.
    Mem().Write32(refs[count++], value);
  }
  return count;
}

// Shared body of the scan members; n references in refs.
int32_t ScanMember(uint32_t var, uint32_t format, const uint32_t* refs, int n) {
  uint32_t block;
  std::string f;
  if (!ReadVar(var, &block) || !GuestText(format, &f)) return 0;
  // All references are checked before the first store, so one bad address means that none is
  // written.
  for (int i = 0; i < n; ++i)
    if (!refs[i] || !Mem().IsCommitted(refs[i], 4)) return 0;
  int conversions = CountScanConversions(f);
  // More conversions than references would run past the end of refs.
  if (conversions < 0 || conversions > n) {
    ZCReportErrorS("Scan", f.c_str());
    return 0;
  }
  // A copy, since a reference may point into the string being scanned.
  std::string text(Text(block));
  // Success means that all n references were filled. Scan3 with "%d %d" can store two values and
  // still return 0.
  return ScanIntegers(text, f, refs) == n ? 1 : 0;
}

// n is the number of values the script passed; callers fill the rest with 0. On any refusal the
// variable keeps its text.
void FormatMember(uint32_t var, uint32_t format, int n, int32_t a, int32_t b, int32_t c) {
  std::string f;
  if (!GuestText(format, &f)) return;
  uint64_t longest = 0;
  int conversions = CountPrintfIntegers(std::string_view(f), &longest);
  // Refused before formatting: a result no string can hold.
  if (conversions < 0 || conversions > n || longest > kMaxLength) {
    ZCReportErrorS("Format", f.c_str());
    return;
  }
  CString out = FormatString(f.c_str(), a, b, c);
  AssignFresh(var, std::string_view(out.c_str(), size_t(out.GetLength())), uint32_t(out.GetLength()));
}

void FormatTranslatedMember(uint32_t var, uint32_t key, int n, int32_t a, int32_t b, int32_t c) {
  std::string k;
  if (!GuestText(key, &k)) return;
  CWString format;
  ::Translate(format, k.c_str());
  uint64_t longest = 0;
  // The translated text is checked, not the key, because its conversions are the ones that consume
  // the arguments.
  int conversions = CountPrintfIntegers(std::u16string_view(format.c_str(), size_t(format.GetLength())), &longest);
  if (conversions < 0 || conversions > n || longest > kMaxLength) {
    ZCReportErrorS("TranslateFormat", k.c_str());
    return;
  }
  CString out = FormatWide(format.c_str(), a, b, c).ToNarrow();
  AssignFresh(var, std::string_view(out.c_str(), size_t(out.GetLength())), uint32_t(out.GetLength()));
}

}  // namespace

int CountIntegerConversions(std::string_view format) { return CountPrintfIntegers(format); }
int CountIntegerConversions(std::u16string_view format) { return CountPrintfIntegers(format); }

// Stricter than the printf check: flags, precision, "h" and "*" all give -1. Each counted
// conversion therefore stores exactly one 32-bit value.
int CountScanConversions(std::string_view f) {
  int count = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return -1;
    if (f[i] == '%') continue;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i < f.size() && f[i] == 'l') ++i;
    if (i >= f.size()) return -1;
    switch (f[i]) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        ++count;
        break;
      default:
        return -1;
    }
  }
  return count;
}

// ---------------------------------------------------------------- members

int32_t Scan3(uint32_t var, uint32_t format, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t refs[] = {a, b, c};
  return ScanMember(var, format, refs, 3);
}
int32_t Scan2(uint32_t var, uint32_t format, uint32_t a, uint32_t b) {
  const uint32_t refs[] = {a, b};
  return ScanMember(var, format, refs, 2);
}
int32_t Scan1(uint32_t var, uint32_t format, uint32_t a) {
  const uint32_t refs[] = {a};
  return ScanMember(var, format, refs, 1);
}

void Translate(uint32_t var, uint32_t key) {
  std::string k;
  if (!GuestText(key, &k)) return;
  // The call below needs its leading "::", as the bare name would find this member instead of the
  // global function.
  CWString wide;
  ::Translate(wide, k.c_str());
  CString out = wide.ToNarrow();
  AssignFresh(var, std::string_view(out.c_str(), size_t(out.GetLength())), uint32_t(out.GetLength()));
}

void FormatTranslated3(uint32_t var, uint32_t key, int32_t a, int32_t b, int32_t c) {
  FormatTranslatedMember(var, key, 3, a, b, c);
}
void FormatTranslated2(uint32_t var, uint32_t key, int32_t a, int32_t b) {
  FormatTranslatedMember(var, key, 2, a, b, 0);
}
void FormatTranslated1(uint32_t var, uint32_t key, int32_t a) { FormatTranslatedMember(var, key, 1, a, 0, 0); }
void Format3(uint32_t var, uint32_t format, int32_t a, int32_t b, int32_t c) { FormatMember(var, format, 3, a, b, c); }
void Format2(uint32_t var, uint32_t format, int32_t a, int32_t b) { FormatMember(var, format, 2, a, b, 0); }
void Format1(uint32_t var, uint32_t format, int32_t a) { FormatMember(var, format, 1, a, 0, 0); }

int32_t CompareNoCase(uint32_t var, uint32_t other) {
  uint32_t block;
  std::string text;
  // Unreadable operands give -1, the same result as "less".
  if (!ReadVar(var, &block) || !GuestText(other, &text)) return -1;
  std::string own(Text(block));
  return ::CompareNoCase(own.c_str(), text.c_str());
}

int32_t Compare(uint32_t var, uint32_t other) {
  uint32_t block;
  std::string text;
  if (!ReadVar(var, &block) || !GuestText(other, &text)) return -1;
  // A text that is a prefix of the other sorts first: "ab" against "abc" gives -1.
  int r = std::string_view(Text(block)).compare(text);  // unsigned bytes
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void Append(uint32_t var, uint32_t other) {
  uint32_t block;
  std::string text;
  if (!ReadVar(var, &block) || !GuestText(other, &text)) return;
  std::string_view own = Text(block);
  uint64_t needed = uint64_t(own.size()) + text.size();
  // A result over the limit is dropped whole; the variable is not cut short or changed.
  if (needed > kMaxLength) return;
  Header h{};
  bool unique = IsBlock(block) && block != EmptyBlock() && ReadHeader(block, &h) && h.refs == 1;
  if (!unique || uint32_t(h.capacity) < needed) {
    // Room to grow so that appending in a loop stays linear.
    uint32_t capacity = uint32_t(std::max<uint64_t>(needed, std::min<uint64_t>(own.size() * 2, kMaxLength)));
    std::string joined(own);
    joined += text;
    AssignFresh(var, joined, capacity);
    return;
  }
  // The other text was copied out above, so a string can be appended to itself.
  Mem().Write(block + kHeader + uint32_t(own.size()), text.data(), uint32_t(text.size()));
  const uint8_t zero = 0;
  Mem().Write(block + kHeader + uint32_t(needed), &zero, 1);
  h.length = int32_t(needed);
  WriteHeader(block, h);
}

void Set(uint32_t var, uint32_t source) {
  uint32_t block;
  if (!ReadVar(var, &block)) return;
  // Works on a local copy of the word; when StoreText changes nothing, the same word is written
  // back.
  StoreText(&block, source);
  WriteVar(var, block);
}

// Takes no reference, so the address is good only while the variable keeps its block unchanged.
uint32_t CastString(uint32_t var) {
  uint32_t block = 0;
  ReadVar(var, &block);
  return CharsAddress(block);
}

void Serialize(uint32_t var) {
  uint32_t block;
  if (!ReadVar(var, &block)) return;
  SerializeScriptString(&block);
  WriteVar(var, block);
}

void Destructor(uint32_t var) {
  uint32_t block;
  if (!ReadVar(var, &block)) return;
  ReleaseBlock(block);
  // Clearing the word makes a second destruction harmless, since ReleaseBlock ignores 0.
  WriteVar(var, 0);
}

void Constructor(uint32_t var) {
  // The old word is neither read nor released, as fresh storage may hold anything. Running this on
  // a live variable would lose its reference.
  if (var && Mem().IsCommitted(var, 4)) WriteVar(var, EmptyBlock());
}

}  // namespace ScriptString

int32_t RegisterScriptStringType(CScriptType* s, CScriptType* i, CScriptType* r, CScriptType* v) {
  using namespace ScriptString;
  struct Member {
    x86::NativeEntry native;
    int32_t callFlag;
    const char* name;
    CScriptType* ret;
    std::initializer_list<CScriptType*> args;
  };
  // The order of the rows sets the native order, so a new row in the middle shifts those after it.
  // Rows with callFlag 0 leave the receiver out of args; rows with callFlag 1 list it. Set appears
  // in both forms.
  const Member members[] = {
      {ScriptNative<Scan3>(), 0, "", i, {s, r, r, r}},
      {ScriptNative<Scan2>(), 0, "", i, {s, r, r}},
      {ScriptNative<Scan1>(), 0, "", i, {s, r}},
      {ScriptNative<ScriptString::Translate>(), 0, "", v, {s}},
      {ScriptNative<FormatTranslated3>(), 0, "", v, {s, i, i, i}},
      {ScriptNative<FormatTranslated2>(), 0, "", v, {s, i, i}},
      {ScriptNative<FormatTranslated1>(), 0, "", v, {s, i}},
      {ScriptNative<Format3>(), 0, "", v, {s, i, i, i}},
      {ScriptNative<Format2>(), 0, "", v, {s, i, i}},
      {ScriptNative<Format1>(), 0, "", v, {s, i}},
      {ScriptNative<ScriptString::CompareNoCase>(), 0, "", i, {s}},
      {ScriptNative<Compare>(), 0, "", i, {s}},
      {ScriptNative<Append>(), 0, "", v, {s}},
      {ScriptNative<Set>(), 0, "", v, {s}},
      {ScriptNative<Set>(), 1, "$CopyString", v, {s, s}},
      {ScriptNative<CastString>(), 1, "$CastString", s, {s}},
      {ScriptNative<Serialize>(), 1, "$Serialize", v, {s}},
      {ScriptNative<Destructor>(), 1, "$Destructor", v, {s}},
      {ScriptNative<Constructor>(), 1, "$Constructor", v, {s}},
  };
  int32_t first = -1;
  for (const Member& m : members) {
    CScriptDecl* decl = CScriptFunctionDecl(m.native, m.callFlag, 1, m.name, m.ret, m.args);
    decl->m_GenWord0 = m.callFlag ? 0 : 1;
    if (first < 0) first = decl->m_NativeIndex;
    s->AddMethod(decl);
    // Drops the local reference only after AddMethod has been given the declaration.
    ReleaseRef(decl);
  }
  return first;
}
