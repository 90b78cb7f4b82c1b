/*
 * Reference-counted, copy-on-write strings in narrow and 16-bit form, with searching, trimming,
 * conversion, hashing, formatting and placeholder expansion. A string holds one pointer to a block
 * of header plus text; copies share the block, and a change first gives the string a block of its
 * own when others hold it. A default string points at a static empty block, while a null pointer,
 * as Release leaves it, is accepted by the copy, assign and destroy paths. Code that writes
 * through GetBuffer must then call SetLength to set the length and terminator. Conversions share
 * one scratch buffer, and translated text comes from a replaceable callback.
 */
#include "engine/Misc/cstring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "engine/Misc/codepage.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/text_format.h"

// --- shared empty blocks -----------------------------------------------------
// Static storage, constant-initialised: they exist before any static
// constructor runs and outlive every static destructor.

namespace {
struct StrEmptyNarrow {
  CStringBlock header;
  char text[4];
};
struct StrEmptyWide {
  CStringBlock header;
  char16_t text[2];
};
// The count starts at 1 with no string attached, so a string that holds this block sees at least
// 2. The nRefs > 1 tests in MakeUnique, GetBuffer and Assign therefore move that string to a block
// of its own before it writes, and the shared text stays empty.
constinit StrEmptyNarrow g_strEmptyNarrow = {{1, 0, 0}, {0, 0, 0, 0}};
constinit StrEmptyWide g_strEmptyWide = {{1, 0, 0}, {0, 0}};

template <class TChar>
struct StrKind;
template <>
struct StrKind<char> {
  static CStringBlock* Empty() { return &g_strEmptyNarrow.header; }
  // The 16 bytes cover the header and the terminator, so a capacity counts characters without the
  // closing zero: capacity 10 takes 26 bytes here and 36 in the wide version.
  static size_t BlockBytes(int capacity) { return static_cast<size_t>(capacity) + 16; }
};
template <>
struct StrKind<char16_t> {
  static CStringBlock* Empty() { return &g_strEmptyWide.header; }
  static size_t BlockBytes(int capacity) { return 2 * static_cast<size_t>(capacity) + 16; }
};

template <class TChar>
int StrMeasure(const TChar* text) {
  return static_cast<int>(std::char_traits<TChar>::length(text));
}

// The set ends at its own zero, so a zero character is never a member. A zero inside a counted
// text thus ends a StrSpanIn run, while StrSpanOut passes over it.
template <class TChar>
bool StrInSet(TChar c, const TChar* set) {
  for (; *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}

template <class TChar>
int StrSpanIn(const TChar* text, int length, const TChar* set) {
  int n = 0;
  while (n < length && StrInSet(text[n], set)) ++n;
  return n;
}

template <class TChar>
int StrSpanOut(const TChar* text, int length, const TChar* set) {
  int n = 0;
  while (n < length && !StrInSet(text[n], set)) ++n;
  return n;
}

// The cast keeps bytes above 127 positive: 0xE9 goes in as 233, not -23, where char is signed.
inline int StrLower(char c) { return LowerAnsi(static_cast<unsigned char>(c)); }
inline int StrLower(char16_t c) { return LowerWide(c); }

// Folds one character against one, so a match covers exactly as many characters as the needle;
// ReplaceImpl relies on this when it steps over a match. An empty needle matches at the start,
// even in an empty haystack.
template <class TChar>
const TChar* StrFindNoCase(const TChar* haystack, const TChar* needle) {
  if (!*needle) return haystack;
  for (; *haystack; ++haystack) {
    int i = 0;
    while (needle[i] && haystack[i] && StrLower(haystack[i]) == StrLower(needle[i])) ++i;
    if (!needle[i]) return haystack;
  }
  return nullptr;
}

// The inner loop needs no test for the haystack's end: the zero there differs from the non-zero
// needle character and stops it.
template <class TChar>
const TChar* StrFindExact(const TChar* haystack, const TChar* needle) {
  if (!*needle) return haystack;
  for (; *haystack; ++haystack) {
    int i = 0;
    while (needle[i] && haystack[i] == needle[i]) ++i;
    if (!needle[i]) return haystack;
  }
  return nullptr;
}

// The result is the difference of the first unequal pair after folding, so "Abc" against "abd"
// gives 'c' - 'd' = -1. A shorter string sorts first because its zero is the smaller value.
template <class TChar>
int StrCompareNoCase(const TChar* a, const TChar* b) {
  for (;; ++a, ++b) {
    int ca = StrLower(*a);
    int cb = StrLower(*b);
    if (ca != cb || !ca) return ca - cb;
  }
}
}  // namespace

// --- block primitives ----------------------------------------------------------

template <class TChar, class TString>
const TChar* CStringBase<TChar, TString>::EmptyText() {
  return Text(StrKind<TChar>::Empty());
}

template <class TChar, class TString>
CStringBlock* CStringBase<TChar, TString>::EmptyBlock() {
  return StrKind<TChar>::Empty();
}

// The caller owns the single reference. The length starts at 0 whatever the capacity, so whoever
// fills the text must set nLength as well.
template <class TChar, class TString>
CStringBlock* CStringBase<TChar, TString>::NewBlock(int capacity) {
  Z_DEBUG_ASSERT(capacity >= 0);
  auto* block = static_cast<CStringBlock*>(MemAlloc(StrKind<TChar>::BlockBytes(capacity)));
  block->nRefs = 1;
  block->nCapacity = capacity;
  block->nLength = 0;
  return block;
}

// Drops one reference and frees the block with the last one. The static empty block is excluded
// because it never came from the heap.
template <class TChar, class TString>
void CStringBase<TChar, TString>::ReleaseBlock(CStringBlock* block) {
  if (--block->nRefs == 0 && block != EmptyBlock()) MemFree(block);
}

template <class TChar, class TString>
CStringBase<TChar, TString>::CStringBase() : m_pBlock(EmptyBlock()) {
  AddRefBlock(m_pBlock);
}

template <class TChar, class TString>
CStringBase<TChar, TString>::CStringBase(const TChar* text)
    : CStringBase(text, text ? StrMeasure(text) : 0) {}

// Null text and a zero or negative length take the shared empty block, so no allocation is made
// for them. Otherwise exactly length characters are copied, zeros included, and the terminator
// comes from the cleared room behind them.
template <class TChar, class TString>
CStringBase<TChar, TString>::CStringBase(const TChar* text, int length) {
  if (!text || length <= 0) {
    m_pBlock = EmptyBlock();
    AddRefBlock(m_pBlock);
    return;
  }
  m_pBlock = NewBlock(length);
  std::memcpy(Text(m_pBlock), text, sizeof(TChar) * length);
  m_pBlock->nLength = length;
}

// A source left null by Release yields an empty string, so the copy always has a block.
template <class TChar, class TString>
CStringBase<TChar, TString>::CStringBase(const CStringBase& other) : m_pBlock(other.m_pBlock) {
  if (!m_pBlock) m_pBlock = EmptyBlock();
  AddRefBlock(m_pBlock);
}

// The block changes hands without touching its count. The source is given the empty block instead
// of null, so it remains an ordinary empty string after the move.
template <class TChar, class TString>
CStringBase<TChar, TString>::CStringBase(CStringBase&& other) noexcept : m_pBlock(other.m_pBlock) {
  if (!m_pBlock) {
    m_pBlock = EmptyBlock();
    AddRefBlock(m_pBlock);
    return;
  }
  other.m_pBlock = EmptyBlock();
  AddRefBlock(other.m_pBlock);
}

// Null is possible here after Release or DestructArray, and then there is no reference to give
// back.
template <class TChar, class TString>
CStringBase<TChar, TString>::~CStringBase() {
  if (m_pBlock) ReleaseBlock(m_pBlock);
}

template <class TChar, class TString>
CStringBase<TChar, TString>& CStringBase<TChar, TString>::operator=(const CStringBase& other) {
  if (m_pBlock == other.m_pBlock) return *this;
  CStringBlock* block = other.m_pBlock ? other.m_pBlock : EmptyBlock();
  AddRefBlock(block);
  if (m_pBlock) ReleaseBlock(m_pBlock);
  m_pBlock = block;
  return *this;
}

// Exchanges the two blocks, so the old text is released when the other string lets go of it, not
// here. A null on either side is replaced by the empty block, and only that replacement needs a
// new reference, since the swapped blocks keep theirs.
template <class TChar, class TString>
CStringBase<TChar, TString>& CStringBase<TChar, TString>::operator=(CStringBase&& other) noexcept {
  if (this != &other) {
    CStringBlock* old = m_pBlock;
    m_pBlock = other.m_pBlock ? other.m_pBlock : EmptyBlock();
    if (!other.m_pBlock) AddRefBlock(m_pBlock);
    other.m_pBlock = old ? old : EmptyBlock();
    if (!old) AddRefBlock(other.m_pBlock);
  }
  return *this;
}

template <class TChar, class TString>
TString& CStringBase<TChar, TString>::operator=(const TChar* text) {
  Assign(text, text ? StrMeasure(text) : 0);
  return Self();
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::SetAt(int index, TChar c) {
  Z_DEBUG_ASSERT(index >= 0 && index < GetLength());
  MakeUnique()[index] = c;
}

// Drops the old text and returns room for n characters with the length already set to n. The
// caller must fill all n of them; Concat and the conversions do so at once. Text that may lie in
// the old block must not be read afterwards, as that block may be gone.
template <class TChar, class TString>
TChar* CStringBase<TChar, TString>::AllocBuffer(int n) {
  CStringBlock* block = NewBlock(n);
  block->nLength = n;
  if (m_pBlock) ReleaseBlock(m_pBlock);
  m_pBlock = block;
  return Text(block);
}

// Finishes a direct write to the text. A negative n measures up to the first zero, otherwise n may
// be at most the capacity. It writes into the block as it stands, so the block must already belong
// to this string alone.
template <class TChar, class TString>
void CStringBase<TChar, TString>::SetLength(int n) {
  Z_DEBUG_ASSERT(m_pBlock);
  TChar* text = Text(m_pBlock);
  if (n < 0) n = StrMeasure(text);
  Z_DEBUG_ASSERT(n <= m_pBlock->nCapacity);
  m_pBlock->nLength = n;
  text[n] = 0;
}

// Moves the text to a new block of the given capacity, which must be at least the present length.
// Other holders of the old block keep it; this string only gives up its own reference.
template <class TChar, class TString>
void CStringBase<TChar, TString>::Realloc(int capacity) {
  CStringBlock* block = NewBlock(capacity);
  if (m_pBlock) {
    int length = m_pBlock->nLength;
    Z_DEBUG_ASSERT(length <= capacity);
    std::memcpy(Text(block), Text(m_pBlock), sizeof(TChar) * length);
    block->nLength = length;
    ReleaseBlock(m_pBlock);
  }
  m_pBlock = block;
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::AllocEmpty(int capacity) {
  CStringBlock* block = NewBlock(capacity);
  if (m_pBlock) ReleaseBlock(m_pBlock);
  m_pBlock = block;
}

// The request is compared with the length, not the capacity: a string of 3 characters asked for 10
// moves to a new block of 10, while one of 12 that is not shared stays where it is. The stored
// length is not changed, even with clear, so SetLength must follow.
template <class TChar, class TString>
TChar* CStringBase<TChar, TString>::GetBuffer(int minLength, bool clear) {
  int length = GetLength();
  if (!m_pBlock || m_pBlock->nRefs > 1 || (minLength >= 0 && length < minLength))
    Realloc(minLength > length ? minLength : length);
  TChar* text = Text(m_pBlock);
  if (clear) text[0] = 0;
  return text;
}

// Leaves the pointer null, unlike Clear, which leaves the string on the empty block.
template <class TChar, class TString>
void CStringBase<TChar, TString>::Release() {
  if (m_pBlock) ReleaseBlock(m_pBlock);
  m_pBlock = nullptr;
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::Clear() {
  CStringBlock* empty = EmptyBlock();
  if (m_pBlock == empty) return;
  AddRefBlock(empty);
  if (m_pBlock) ReleaseBlock(m_pBlock);
  m_pBlock = empty;
}

// To be called before any write in place. A shared block is copied with a capacity equal to its
// length, so the copy has no spare room; a block held by this string alone is returned as it is.
template <class TChar, class TString>
TChar* CStringBase<TChar, TString>::MakeUnique() {
  if (!m_pBlock || m_pBlock->nRefs > 1) Realloc(GetLength());
  return Text(m_pBlock);
}

// n must not exceed the length; the callers pass spans counted within it. For "  ab" and n = 2 the
// two letters move to the front and SetLength(2) writes the terminator, which the move does not
// carry along.
template <class TChar, class TString>
void CStringBase<TChar, TString>::RemoveLeading(int n) {
  if (n <= 0) return;
  int length = GetLength();
  TChar* text = MakeUnique();
  std::memmove(text, text + n, sizeof(TChar) * (length - n));
  SetLength(length - n);
}

// --- assign / append -------------------------------------------------------------

template <class TChar, class TString>
void CStringBase<TChar, TString>::Assign(const TChar* text, int length) {
  if (!text) length = 0;
  if (m_pBlock && text == Text(m_pBlock)) {
    // Its own text: the first length characters stay.
    if (length >= 0 && length < GetLength()) {
      // Shortening writes a terminator into the text, which other holders of the block must not
      // see.
      MakeUnique();
      SetLength(length);
    }
    return;
  }
  // A shared or too small block is replaced by one with room for the old length on top: assigning
  // 5 characters to a shared string of 3 gives a capacity of 8. The size is worked out before
  // AllocEmpty drops the old block.
  if (!m_pBlock)
    m_pBlock = NewBlock(length);
  else if (m_pBlock->nRefs > 1 || m_pBlock->nCapacity < length)
    AllocEmpty(length + m_pBlock->nLength);
  // The source may be a later part of this same block, so the regions can overlap.
  if (length > 0) std::memmove(Text(m_pBlock), text, sizeof(TChar) * length);
  SetLength(length);
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::AppendRealloc(const TChar* text, int length) {
  if (!text || length < 0) length = 0;
  int old = GetLength();
  Z_DEBUG_ASSERT(length <= INT32_MAX - old);
  if (!m_pBlock || m_pBlock->nRefs > 1 || m_pBlock->nCapacity < old + length) {
    // A string of its own that outgrows its block takes half as much again,
    // so a run of appends copies its text a bounded number of times; an empty
    // or shared string gets the exact size.
    int capacity = old + length;
    // With old = 100 and one more character the capacity becomes 150; with old = 10 and 20 more it
    // is 30, as the half-again size is too small. The last test keeps old + old / 2 within an int,
    // since capacity is at least old.
    if (m_pBlock && m_pBlock->nRefs == 1 && old > 0 && old / 2 <= INT32_MAX - capacity)
      capacity = std::max(capacity, old + old / 2);
    if (m_pBlock && m_pBlock->nRefs == 1 && m_pBlock != EmptyBlock()) {
      // A block of its own is resized (in place where the heap has room, with
      // no copy); text inside it is found again at its offset. The room
      // behind the new text is cleared, as every block's is.
      const auto own = reinterpret_cast<uintptr_t>(Text(m_pBlock)), at = reinterpret_cast<uintptr_t>(text);
      // Both addresses are kept as integers before the resize, because the old pointers may not be
      // used once the block has moved.
      const bool inside = length && at >= own && at < own + sizeof(TChar) * static_cast<size_t>(old);
      CStringBlock* block =
          static_cast<CStringBlock*>(MemResizeUncleared(m_pBlock, StrKind<TChar>::BlockBytes(capacity)));
      if (inside) text = reinterpret_cast<const TChar*>(reinterpret_cast<uintptr_t>(Text(block)) + (at - own));
      block->nCapacity = capacity;
      if (length) std::memmove(Text(block) + old, text, sizeof(TChar) * length);
      // The resize leaves added room uncleared. Clearing all bytes after the new text also
      // supplies the terminator.
      std::memset(Text(block) + old + length, 0,
                  StrKind<TChar>::BlockBytes(capacity) - sizeof(CStringBlock) - sizeof(TChar) * (old + length));
      m_pBlock = block;
      m_pBlock->nLength = old + length;
      return;
    }
    // Copied into the new block before the old one is released: the text
    // may be part of this string.
    CStringBlock* block = NewBlock(capacity);
    // Only old characters are taken over, and a null block has old = 0, so nothing is read from
    // it.
    if (old) std::memcpy(Text(block), Text(m_pBlock), sizeof(TChar) * old);
    if (length) std::memcpy(Text(block) + old, text, sizeof(TChar) * length);
    if (m_pBlock) ReleaseBlock(m_pBlock);
    m_pBlock = block;
  }
  m_pBlock->nLength = old + length;
  Text(m_pBlock)[old + length] = 0;
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::Concat(const CStringBase& other) const {
  TString result;
  int a = GetLength(), b = other.GetLength();
  if (a + b == 0) return result;
  TChar* text = result.AllocBuffer(a + b);
  std::memcpy(text, c_str(), sizeof(TChar) * a);
  std::memcpy(text + a, other.c_str(), sizeof(TChar) * b);
  return result;
}

// Null text counts as empty. With nothing on either side the result stays on the shared empty
// block and no allocation is made.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::ConcatSz(const TChar* text) const {
  int a = GetLength(), b = text ? StrMeasure(text) : 0;
  TString result;
  if (a + b == 0) return result;
  TChar* out = result.AllocBuffer(a + b);
  std::memcpy(out, c_str(), sizeof(TChar) * a);
  if (b) std::memcpy(out + a, text, sizeof(TChar) * b);
  return result;
}

// --- search and pieces -------------------------------------------------------------

template <class TChar, class TString>
int CStringBase<TChar, TString>::Find(TChar c, int start) const {
  const TChar* text = c_str();
  int length = GetLength();
  // The search begins after start, so passing the previous hit finds the next one: start = 2 looks
  // from index 3. A negative start searches the whole text.
  for (int i = start < 0 ? 0 : start + 1; i < length; ++i) {
    if (text[i] == c) return i;
  }
  return -1;
}

// Runs from the end towards the front. Here start is the lower bound, not the place to begin: with
// start = 2, index 3 is the last one tested.
template <class TChar, class TString>
int CStringBase<TChar, TString>::ReverseFind(TChar c, int start) const {
  const TChar* text = c_str();
  int first = start < 0 ? 0 : start + 1;
  for (int i = GetLength() - 1; i >= first; --i) {
    if (text[i] == c) return i;
  }
  return -1;
}

// Out-of-range arguments are clamped rather than refused. A negative start becomes 0 without
// shortening count, so Mid(-2, 3) of "abcdef" is "abc". Comparing count with length - start avoids
// the overflow that start + count could have. When the whole text is wanted, a copy of the string
// itself is returned, with no characters copied.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::Mid(int start, int count) const {
  int length = GetLength();
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  if (start >= length) return TString();
  if (count > length - start) count = length - start;
  if (start == 0 && count == length) return Self();
  return TString(c_str() + start, count);
}

// start is clamped first so that the count is taken from the corrected value. A start past the end
// makes the count negative, and Mid then returns an empty string.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::MidFrom(int start) const {
  if (start < 0) start = 0;
  return Mid(start, GetLength() - start);
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::Left(int n) const {
  return Mid(0, n);
}

// n is clamped to the length before the subtraction, so asking for more than there is returns the
// whole text instead of a negative start.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::Right(int n) const {
  int length = GetLength();
  if (n < 0) n = 0;
  if (n > length) n = length;
  return Mid(length - n, n);
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::SpanIncluding(const TChar* set) const {
  return Left(StrSpanIn(c_str(), GetLength(), set));
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::SpanExcluding(const TChar* set) const {
  return Left(StrSpanOut(c_str(), GetLength(), set));
}

// Splits off the leading run and returns it. When the run is the whole text, span may share this
// string's block; RemoveLeading makes its own copy before it writes, so span keeps its characters.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::TakeSpanIncluding(const TChar* set) {
  TString span = SpanIncluding(set);
  RemoveLeading(span.GetLength());
  return span;
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::TakeSpanExcluding(const TChar* set) {
  TString span = SpanExcluding(set);
  RemoveLeading(span.GetLength());
  return span;
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::TrimLeftSet(const TChar* set) {
  RemoveLeading(StrSpanIn(c_str(), GetLength(), set));
}

// Removes everything before the first character that is in the set; if none is, the string ends up
// empty.
template <class TChar, class TString>
void CStringBase<TChar, TString>::TrimLeftExcept(const TChar* set) {
  RemoveLeading(StrSpanOut(c_str(), GetLength(), set));
}

// An n above the length empties the string, and an n below 1 changes nothing and does not copy a
// shared block.
template <class TChar, class TString>
void CStringBase<TChar, TString>::TruncateRight(int n) {
  int length = GetLength();
  if (n < 1) return;
  if (n > length) n = length;
  MakeUnique();
  SetLength(length - n);
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::Replace(const TChar* oldText, const TChar* newText) const {
  return ReplaceImpl(oldText, newText, false);
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::ReplaceNoCase(const TChar* oldText, const TChar* newText) const {
  return ReplaceImpl(oldText, newText, true);
}

// Works in two passes: the first counts the matches so that the result can be allocated once at
// its final size, the second copies. Matches do not overlap, since each search resumes behind the
// last one: "aa" is found once in "aaa". A null new text deletes the matches.
template <class TChar, class TString>
TString CStringBase<TChar, TString>::ReplaceImpl(const TChar* oldText, const TChar* newText,
                                                 bool noCase) const {
  static const TChar kNone[1] = {0};
  if (!newText) newText = kNone;
  int oldLen = oldText ? StrMeasure(oldText) : 0;
  // An empty old text matches nowhere (it would match at every position).
  if (oldLen == 0) return Self();
  int newLen = StrMeasure(newText);
  auto next = [&](const TChar* from) {
    return noCase ? StrFindNoCase(from, oldText) : StrFindExact(from, oldText);
  };
  const TChar* text = c_str();
  int matches = 0;
  for (const TChar* p = next(text); p; p = next(p + oldLen)) ++matches;
  if (matches == 0) return Self();

  TString result;
  // Replacing "-" with "--" in "a-b-c" gives 2 * (2 - 1) + 5 = 7 characters. If everything is
  // deleted the size is 0, and GetBuffer still provides a writable block because the empty one is
  // shared.
  int size = matches * (newLen - oldLen) + GetLength();
  TChar* out = result.GetBuffer(size);
  int written = 0;
  const TChar* from = text;
  for (const TChar* p = next(from); p; p = next(from)) {
    int before = static_cast<int>(p - from);
    std::memcpy(out + written, from, sizeof(TChar) * before);
    written += before;
    std::memcpy(out + written, newText, sizeof(TChar) * newLen);
    written += newLen;
    from = p + oldLen;
  }
  // The rest is taken from the stored length, not from a terminator, so a text with a zero inside
  // keeps what follows it, although the search stops at that zero.
  int rest = GetLength() - static_cast<int>(from - text);
  std::memcpy(out + written, from, sizeof(TChar) * rest);
  result.SetLength(written + rest);
  return result;
}

template <class TChar, class TString>
TString CStringBase<TChar, TString>::RemoveChars(const TChar* set) const {
  const TChar* text = c_str();
  int length = GetLength();
  int kept = 0;
  // Counting first gives the exact size and lets an unchanged string be returned without building
  // a new one.
  for (int i = 0; i < length; ++i) kept += !StrInSet(text[i], set);
  if (kept == length) return Self();
  TString result;
  if (kept == 0) return result;
  TChar* out = result.GetBuffer(kept);
  int written = 0;
  // Each pass copies a run of kept characters and then skips a run from the set. At least one of
  // the two is not empty before the end, so the loop always moves on.
  for (int i = 0; i < length;) {
    int run = StrSpanOut(text + i, length - i, set);
    std::memcpy(out + written, text + i, sizeof(TChar) * run);
    written += run;
    i += run;
    i += StrSpanIn(text + i, length - i, set);
  }
  result.SetLength(written);
  return result;
}

template <class TChar, class TString>
int CStringBase<TChar, TString>::Compare(const TChar* other) const {
  using U = std::make_unsigned_t<TChar>;
  // Characters are compared as unsigned values, so byte 0xE9 (233) sorts after 'z' (122). The
  // comparison ends at the first zero and does not look at the stored lengths; a null argument
  // compares as empty text.
  const TChar* a = c_str();
  const TChar* b = other ? other : EmptyText();
  for (;; ++a, ++b) {
    int ca = static_cast<U>(*a), cb = static_cast<U>(*b);
    if (ca != cb || !ca) return ca - cb;
  }
}

// --- arrays of slots ---------------------------------------------------------------

template <class TChar, class TString>
void CStringBase<TChar, TString>::ConstructArray(TString* slots, int n) {
  // The slots are raw memory: placement new builds each string without releasing anything that was
  // there before.
  for (int i = 0; i < n; ++i) new (&slots[i]) TString();
}

// Leaves each slot null, so a destructor or assignment that reaches it later has nothing to
// release.
template <class TChar, class TString>
void CStringBase<TChar, TString>::DestructArray(TString* slots, int n) {
  for (int i = 0; i < n; ++i) slots[i].Release();
}

template <class TChar, class TString>
void CStringBase<TChar, TString>::CopyArray(TString* dst, const TString* src, int n) {
  // Assignment gives up the block a slot held before, so the destination slots must already be
  // constructed or released, not raw memory.
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

// The member templates are defined in this .cpp, so other sources link against these two
// instantiations. Another character type would need its own line here and its own StrKind.
template class CStringBase<char, CString>;
template class CStringBase<char16_t, CWString>;

// --- kind-specific operations ------------------------------------------------------

static bool StrIsNarrowSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Unlike the narrow test this one does not count '\v' and '\r', so trimming u"a\r\n" on the right
// stops at the '\r'.
static bool StrIsWideSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u' '; }

// TruncateRight is called only when there is something to cut, so a shared string without trailing
// space stays shared.
template <class TString, class TPred>
static void StrTrimRight(TString& s, TPred isSpace) {
  const auto* text = s.c_str();
  int length = s.GetLength();
  int n = length;
  while (n > 0 && isSpace(text[n - 1])) --n;
  if (n != length) s.TruncateRight(length - n);
}

template <class TString, class TPred>
static int StrLeadingSpaces(const TString& s, TPred isSpace) {
  const auto* text = s.c_str();
  int n = 0;
  while (n < s.GetLength() && isSpace(text[n])) ++n;
  return n;
}

void CString::TrimRight() { StrTrimRight(*this, StrIsNarrowSpace); }
void CString::TrimLeft() { RemoveLeading(StrLeadingSpaces(*this, StrIsNarrowSpace)); }
void CWString::TrimRight() { StrTrimRight(*this, StrIsWideSpace); }
void CWString::TrimLeft() { RemoveLeading(StrLeadingSpaces(*this, StrIsWideSpace)); }

CWString CWString::ConcatSzLeft(const char16_t* text, const CWString& str) {
  int a = text ? StrMeasure(text) : 0, b = str.GetLength();
  CWString result;
  if (a + b == 0) return result;
  char16_t* out = result.AllocBuffer(a + b);
  if (a) std::memcpy(out, text, sizeof(char16_t) * a);
  std::memcpy(out + a, str.c_str(), sizeof(char16_t) * b);
  return result;
}

// --- conversion ----------------------------------------------------------------------

namespace {
struct StrConversionScratch {
  void* data;
  int capacity;
  bool inUse;
};
// Static, so it starts with no buffer and capacity 0, and the first request for a positive size
// allocates.
StrConversionScratch g_strScratch;
}  // namespace

// The capacity goes up in steps of 256: a request for 300 bytes gives (300 / 256 + 1) * 256 = 512.
// The old buffer is freed before the new one is taken, so earlier contents are lost. There is one
// buffer for all conversions, and a result must be copied out before the next request.
void* ConversionScratchRequest(int bytes) {
  if (bytes > g_strScratch.capacity) {
    MemFree(g_strScratch.data);
    int capacity = (bytes / 256 + 1) * 256;
    g_strScratch.data = MemAlloc(static_cast<size_t>(capacity));
    g_strScratch.capacity = capacity;
  }
  g_strScratch.inUse = true;
  return g_strScratch.data;
}

void ConversionScratchDone() { g_strScratch.inUse = false; }
int ConversionScratchCapacity() { return g_strScratch.capacity; }

// The first call only asks for the size, the second converts into the scratch buffer, and the
// result is then allocated at its measured length. Measuring stops at the first zero, so
// characters behind a zero inside the text are not carried over.
CWString CString::ToWide() const {
  CWString result;
  int size = CodePageToUtf16(c_str(), -1, nullptr, 0);
  if (size <= 0) return result;
  // The size counts 16-bit characters, while the scratch request is in bytes.
  auto* buffer = static_cast<char16_t*>(ConversionScratchRequest(size * 2));
  if (CodePageToUtf16(c_str(), -1, buffer, size) > 0) {
    int length = StrMeasure(buffer);
    if (length > 0) std::memcpy(result.AllocBuffer(length), buffer, sizeof(char16_t) * length);
  }
  ConversionScratchDone();
  return result;
}

CString CWString::ToNarrow() const {
  CString result;
  int size = Utf16ToCodePage(c_str(), -1, nullptr, 0, '-');
  if (size <= 0) return result;
  auto* buffer = static_cast<char*>(ConversionScratchRequest(size));
  if (Utf16ToCodePage(c_str(), -1, buffer, size, '-') > 0) {
    int length = StrMeasure(buffer);
    if (length > 0) std::memcpy(result.AllocBuffer(length), buffer, length);
  }
  // Reached also when the second conversion fails, so each request is paired with a Done; the
  // early return above comes before any request.
  ConversionScratchDone();
  return result;
}

int WideToAnsi(const char16_t* src, char* dst, int dstSize) {
  return Utf16ToCodePage(src, -1, dst, dstSize, '-');
}

// Converts straight into the caller's buffer without the scratch buffer. dstSize counts 16-bit
// characters, not bytes.
int AnsiToWide(const char* src, char16_t* dst, int dstSize) {
  return CodePageToUtf16(src, -1, dst, dstSize);
}

// --- case-insensitive helpers ---------------------------------------------------------

const char* StrStrNoCase(const char* haystack, const char* needle) {
  return StrFindNoCase(haystack, needle);
}

const char16_t* StrStrNoCase(const char16_t* haystack, const char16_t* needle) {
  return StrFindNoCase(haystack, needle);
}

// The value each byte adds to the hash: lower-cased, taken as signed.
static constexpr auto kStrHashValues = [] {
  struct Table {
    uint32_t v[256];
  } t{};
  for (int b = 0; b < 256; ++b) t.v[b] = static_cast<uint32_t>(LowerAnsi(static_cast<signed char>(b)));
  return t;
}();

// "ab" gives 97 * 33 + 98 = 3299, and "AB" the same, since the table folds case. Sums wrap at 32
// bits, so the grouped form equals the plain loop. The four bytes are tested in order, and nothing
// behind the terminator is read.
uint32_t HashStringNoCase(const char* text) {
  // h = h * 33 + v over the characters, four at a time so that only one
  // multiplication per group waits for the previous one.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const uint32_t* v = kStrHashValues.v;
  uint32_t h = 0;
  for (;; p += 4) {
    if (!p[0]) return h;
    if (!p[1]) return h * 33 + v[p[0]];
    if (!p[2]) return h * (33 * 33) + v[p[0]] * 33 + v[p[1]];
    // Three characters are left: h moves up by 33 to the third power, and each character is
    // weighted by how many follow it.
    if (!p[3]) return h * (33 * 33 * 33) + v[p[0]] * (33 * 33) + v[p[1]] * 33 + v[p[2]];
    h = h * (33u * 33 * 33 * 33) + v[p[0]] * (33 * 33 * 33) + v[p[1]] * (33 * 33) + v[p[2]] * 33 + v[p[3]];
  }
}

uint32_t HashWStringNoCase(const char16_t* text) {
  uint32_t h = 0;
  for (; *text; ++text) h = h * 33 + LowerWide(*text);
  return h;
}

int CompareNoCase(const char* a, const char* b) { return StrCompareNoCase(a, b); }
int CompareNoCase(const char16_t* a, const char16_t* b) { return StrCompareNoCase(a, b); }

// Null text is taken as empty, so it equals an empty string.
int EqualStringNoCase(const CString& s, const char* text) {
  return CompareNoCase(s.c_str(), text ? text : "") == 0;
}

int EqualWStringNoCase(const CWString& s, const char16_t* text) {
  return CompareNoCase(s.c_str(), text ? text : u"") == 0;
}

// Equal strings give 0 in both directions, as a sort predicate needs.
int LessStringNoCase(const CString& a, const CString& b) {
  return CompareNoCase(a.c_str(), b.c_str()) < 0;
}

// --- translation hook -------------------------------------------------------------------

static void StrTranslateKeyAsText(CWString& out, const char* key) {
  // Used while no callback is set: the key itself becomes the text, and a null key gives an empty
  // string.
  out = CString(key).ToWide();
}

static TranslateCallback g_strTranslate = StrTranslateKeyAsText;

void SetTranslateCallback(TranslateCallback callback) {
  // Null brings back the default, so the pointer is never null and Translate can call it without a
  // test.
  g_strTranslate = callback ? callback : StrTranslateKeyAsText;
}

TranslateCallback GetTranslateCallback() { return g_strTranslate; }

void Translate(CWString& out, const char* key) { g_strTranslate(out, key); }

// --- formatting ---------------------------------------------------------------------------

template <class TString, class TChar>
static int StrFormatInto(TString& s, const TChar* format, va_list args) {
  // The arguments may point into the old text: it stays alive until the
  // output is complete.
  TString old(s);
  int estimate = EstimateFormatLength(format, args);
  // This replaces only the block of s. The copy in old holds a reference to the former block,
  // which is what keeps arguments pointing into it valid.
  s.AllocEmpty(estimate);
  // The size passed is one more than the estimate because it includes the terminator, for which a
  // block has room beyond its capacity.
  int length = FormatText(s.GetBuffer(), estimate + 1, format, args);
  if (length < 0) length = 0;  // output beyond what a string can hold
  if (length > estimate) {
    // The estimate fell short: print the whole output again.
    s.AllocEmpty(length);
    FormatText(s.GetBuffer(), length + 1, format, args);
  }
  s.SetLength(length);
  return length;
}

int CString::FormatV(const char* format, va_list args) { return StrFormatInto(*this, format, args); }

int CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatV(format, args);
  va_end(args);
  return length;
}

int CWString::FormatV(const char16_t* format, va_list args) { return StrFormatInto(*this, format, args); }

int CWString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatV(format, args);
  va_end(args);
  return length;
}

CString FormatStringV(const char* format, va_list args) {
  CString result;
  // A null or empty format returns an empty string without calling the formatter.
  if (format && *format) result.FormatV(format, args);
  return result;
}

CString FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CString result = FormatStringV(format, args);
  va_end(args);
  return result;
}

CWString FormatWideV(const char16_t* format, va_list args) {
  CWString result;
  if (format && *format) result.FormatV(format, args);
  return result;
}

CWString FormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CWString result = FormatWideV(format, args);
  va_end(args);
  return result;
}

CWString FormatTranslated(const char* key, ...) {
  CWString format;
  // The translated text itself serves as the format, so its conversions must agree with the
  // arguments in number, order and type.
  Translate(format, key);
  va_list args;
  va_start(args, key);
  CWString result;
  result.FormatV(format.c_str(), args);
  va_end(args);
  return result;
}

// --- placeholder expansion ----------------------------------------------------------------

template <class TString, class TChar>
static TString StrExpand(const TChar* text, const TChar* const* args) {
  static const TChar kNullArg[] = {'<', 'n', 'u', 'l', 'l', '>', 0};
  int argCount = 0;
  // Summed in 64 bits so that long arguments cannot overflow it; the total is cut to INT32_MAX
  // below. It is a starting capacity only: an argument used more than once can make Append grow
  // the block.
  int64_t reserve = 1;
  if (args) {
    // The argument list ends at its first null pointer, so no argument before that can be null.
    for (; args[argCount]; ++argCount) reserve += StrMeasure(args[argCount]);
  }
  // Index 6 is the terminator of kNullArg, so null text is expanded as empty text.
  if (!text) text = kNullArg + 6;
  reserve += StrMeasure(text);
  TString result;
  result.AllocEmpty(reserve > INT32_MAX ? INT32_MAX : static_cast<int>(reserve));

  // State 0 copies plain text, 1 has seen '<', 2 has seen "<%" and 3 is reading digits. With the
  // arguments "a" and "b", "x<%1>" becomes "xb", as numbers count from 0. Inserted arguments are
  // not scanned for placeholders themselves.
  int state = 0;
  int64_t number = 0;
  for (const TChar* p = text; *p; ++p) {
    TChar c = *p;
    switch (state) {
      case 0:
        if (c == '<') state = 1;
        else result.Append(c);
        break;
      case 1:
        if (c == '%') {
          state = 2;
          number = 0;
        } else {
          result.Append(TChar('<'));
          result.Append(c);
          state = 0;
        }
        break;
      case 2:
        if (c >= '0' && c <= '9') {
          number = c - '0';
          state = 3;
        } else {
          // Without a digit this is no placeholder, so the two held characters go out together
          // with the current one.
          const TChar kept[] = {'<', '%', c};
          result.Append(kept, 3);
          state = 0;
        }
        break;
      default:
        if (c >= '0' && c <= '9') {
          number = number * 10 + (c - '0');
          // Holding the value at INT32_MAX lets a digit run of any length pass without overflow,
          // and such a number is still beyond the last argument.
          if (number > INT32_MAX) number = INT32_MAX;
        } else if (c == '>') {
          // A number with no matching argument inserts the text "<null>": "<%2>" with two
          // arguments does so, since the valid numbers are 0 and 1.
          result.Append(number < argCount ? args[number] : kNullArg);
          state = 0;
        } else {
          result.Append(TChar('<'));
          result.Append(c);
          state = 0;
        }
        break;
    }
  }
  return result;
}

CString ExpandPlaceholders(const char* text, const char* const* args) {
  return StrExpand<CString>(text, args);
}

CWString ExpandPlaceholders(const char16_t* text, const char16_t* const* args) {
  return StrExpand<CWString>(text, args);
}

// Placeholders are expanded after translation, so a translation may reorder, repeat or omit the
// arguments.
CWString ExpandTranslated(const char* key, const char16_t* const* args) {
  CWString text;
  Translate(text, key);
  return ExpandPlaceholders(text.c_str(), args);
}
