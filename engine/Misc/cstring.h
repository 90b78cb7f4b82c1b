// Reference-counted strings: CString holds 8-bit text in the program's code
// page, CWString UTF-16 text. A string is one pointer to a shared block
// {count, capacity, length, characters, terminator}; copies share the block
// and every change first makes it unique. Indices are not checked (debug
// builds assert); callers keep them in range.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Misc/debug_assert.h"

// Header of a string block; the characters follow it.
struct CStringBlock {
  int32_t nRefs;
  int32_t nCapacity;
  int32_t nLength;
};

class CString;
class CWString;

// Operations shared by both kinds. TString is the derived string class.
template <class TChar, class TString>
class CStringBase {
 public:
  using Char = TChar;

  CStringBase();
  CStringBase(const TChar* text);
  CStringBase(const TChar* text, int length);
  CStringBase(const CStringBase& other);
  CStringBase(CStringBase&& other) noexcept;
  ~CStringBase();

  CStringBase& operator=(const CStringBase& other);
  CStringBase& operator=(CStringBase&& other) noexcept;
  TString& operator=(const TChar* text);

  // --- access --------------------------------------------------------------
  const TChar* c_str() const { return m_pBlock ? Text(m_pBlock) : EmptyText(); }
  int GetLength() const { return m_pBlock ? m_pBlock->nLength : 0; }
  bool IsEmpty() const { return GetLength() == 0; }
  TChar operator[](int index) const {
    Z_DEBUG_ASSERT(index >= 0 && index <= GetLength());
    return c_str()[index];
  }
  TChar GetAt(int index) const { return (*this)[index]; }
  // Makes the block unique, then writes one character.
  void SetAt(int index, TChar c);

  // Block facts, for code that relies on the growth rules.
  int GetCapacity() const { return m_pBlock ? m_pBlock->nCapacity : 0; }
  int GetRefCount() const { return m_pBlock ? m_pBlock->nRefs : 0; }
  bool IsNull() const { return m_pBlock == nullptr; }

  // --- block primitives ------------------------------------------------------
  // Fresh unique block with capacity and length n; the caller fills the text.
  TChar* AllocBuffer(int n);
  // n < 0 measures the text up to its first zero. Never reallocates.
  void SetLength(int n);
  // New block of capacity c holding the same text (c >= length).
  void Realloc(int capacity);
  // New empty block of capacity c; the old text is dropped.
  void AllocEmpty(int capacity);
  // Makes the block unique and at least minLength long (see the growth rules);
  // with clear set, the text reads as empty until SetLength.
  TChar* GetBuffer(int minLength = -1, bool clear = false);
  // Drops this string's reference and leaves the pointer null.
  void Release();
  // Shares the empty block.
  void Clear();

  // --- assign / append -------------------------------------------------------
  void Assign(const TChar* text, int length);
  void Append(const TChar* text, int length) {
    // Unique block with room: written in place (the text may be part of it).
    if (m_pBlock && m_pBlock->nRefs == 1 && text && length >= 0 &&
        m_pBlock->nCapacity - m_pBlock->nLength >= length) {
      TChar* end = Text(m_pBlock) + m_pBlock->nLength;
      std::char_traits<TChar>::move(end, text, length);
      end[length] = 0;
      m_pBlock->nLength += length;
      return;
    }
    AppendRealloc(text, length);
  }
  void Append(const TChar* text) { Append(text, text ? static_cast<int>(std::char_traits<TChar>::length(text)) : 0); }
  void Append(const CStringBase& other) { Append(other.c_str(), other.GetLength()); }
  void Append(TChar c) { Append(&c, 1); }
  TString& operator+=(const CStringBase& other) { Append(other); return Self(); }
  TString& operator+=(const TChar* text) { Append(text); return Self(); }
  TString& operator+=(TChar c) { Append(c); return Self(); }

  TString Concat(const CStringBase& other) const;
  TString ConcatSz(const TChar* text) const;

  // --- search and pieces -------------------------------------------------------
  // First index above start (-1 searches from 0), or -1.
  int Find(TChar c, int start = -1) const;
  // Last index above start, or -1.
  int ReverseFind(TChar c, int start = -1) const;
  TString Mid(int start, int count) const;
  TString MidFrom(int start) const;
  TString Left(int n) const;
  TString Right(int n) const;
  TString SpanIncluding(const TChar* set) const;
  TString SpanExcluding(const TChar* set) const;
  TString TakeSpanIncluding(const TChar* set);
  TString TakeSpanExcluding(const TChar* set);
  void TrimLeftSet(const TChar* set);
  void TrimLeftExcept(const TChar* set);
  void TruncateRight(int n);
  TString Replace(const TChar* oldText, const TChar* newText) const;
  TString ReplaceNoCase(const TChar* oldText, const TChar* newText) const;
  TString RemoveChars(const TChar* set) const;

  // --- comparison --------------------------------------------------------------
  // Ordinal comparison of the texts up to their terminators.
  int Compare(const TChar* text) const;
  friend bool operator==(const TString& a, const TString& b) { return a.Compare(b.c_str()) == 0; }
  friend bool operator==(const TString& a, const TChar* b) { return a.Compare(b) == 0; }
  friend bool operator<(const TString& a, const TString& b) { return a.Compare(b.c_str()) < 0; }
  friend TString operator+(const TString& a, const TString& b) { return a.Concat(b); }
  friend TString operator+(const TString& a, const TChar* b) { return a.ConcatSz(b); }
  friend TString operator+(const TString& a, TChar c) {
    TString r(a);
    r.Append(c);
    return r;
  }

  // --- arrays of string slots ----------------------------------------------------
  // Fills n raw slots with the empty string.
  static void ConstructArray(TString* slots, int n);
  // Releases n slots and leaves each null.
  static void DestructArray(TString* slots, int n);
  // Assigns n slots from src with the sharing rules.
  static void CopyArray(TString* dst, const TString* src, int n);

 protected:
  static TChar* Text(CStringBlock* block) { return reinterpret_cast<TChar*>(block + 1); }
  static const TChar* EmptyText();
  static CStringBlock* EmptyBlock();
  static CStringBlock* NewBlock(int capacity);
  static void ReleaseBlock(CStringBlock* block);
  static void AddRefBlock(CStringBlock* block) { ++block->nRefs; }
  TString& Self() { return static_cast<TString&>(*this); }
  const TString& Self() const { return static_cast<const TString&>(*this); }
  // Text pointer of a block made unique with its text kept.
  TChar* MakeUnique();
  // Removes the first n characters in place.
  void RemoveLeading(int n);
  void AppendRealloc(const TChar* text, int length);
  TString ReplaceImpl(const TChar* oldText, const TChar* newText, bool noCase) const;

  CStringBlock* m_pBlock;
};

class CString : public CStringBase<char, CString> {
 public:
  using CStringBase::CStringBase;
  using CStringBase::operator=;
  CString() = default;

  // Trailing / leading white space: space, tab, line feed, vertical tab, form
  // feed, carriage return.
  void TrimRight();
  void TrimLeft();

  // Printf-style formatting (text_format.h) into this string, reserved from
  // the format's length estimate; returns the new length.
  int Format(const char* format, ...);
  int FormatV(const char* format, va_list args);

  // Converted with the code page; a failed conversion gives the empty string.
  CWString ToWide() const;
};

class CWString : public CStringBase<char16_t, CWString> {
 public:
  using CStringBase::CStringBase;
  using CStringBase::operator=;
  CWString() = default;

  // Trailing / leading tab, line feed, form feed and space (carriage return and
  // vertical tab stay).
  void TrimRight();
  void TrimLeft();

  // Printf-style formatting of a wide format into this string; returns the
  // new length.
  int Format(const char16_t* format, ...);
  int FormatV(const char16_t* format, va_list args);

  // text + string.
  static CWString ConcatSzLeft(const char16_t* text, const CWString& str);

  // Converted with the code page; characters it lacks become "-".
  CString ToNarrow() const;
};

static_assert(sizeof(CString) == sizeof(void*), "a string is one pointer");
static_assert(sizeof(CWString) == sizeof(void*), "a string is one pointer");

// --- free functions ---------------------------------------------------------

// First occurrence of needle in haystack ignoring case; an empty needle
// matches at the start; null when absent.
const char* StrStrNoCase(const char* haystack, const char* needle);
const char16_t* StrStrNoCase(const char16_t* haystack, const char16_t* needle);

// h = h * 33 + lower(c) over the characters; narrow characters enter as
// signed bytes.
uint32_t HashStringNoCase(const char* text);
uint32_t HashWStringNoCase(const char16_t* text);
inline uint32_t HashStringNoCase(const CString& s) { return HashStringNoCase(s.c_str()); }
inline uint32_t HashWStringNoCase(const CWString& s) { return HashWStringNoCase(s.c_str()); }

// Case-insensitive comparison of two texts: below, at or above 0.
int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const char16_t* a, const char16_t* b);
int EqualStringNoCase(const CString& s, const char* text);
int EqualWStringNoCase(const CWString& s, const char16_t* text);
// The less-than function of sorted string arrays.
int LessStringNoCase(const CString& a, const CString& b);

// Raw conversions into a caller's buffer (size in units, terminator included).
// Return the converted size, 0 on failure. Safe on any thread.
int WideToAnsi(const char16_t* src, char* dst, int dstSize);
int AnsiToWide(const char* src, char16_t* dst, int dstSize);

// The shared scratch buffer of the string conversions (main thread only).
// A request reuses the buffer when it is large enough, otherwise replaces it
// with the next multiple of 256 bytes strictly above the request.
void* ConversionScratchRequest(int bytes);
void ConversionScratchDone();
int ConversionScratchCapacity();

// New strings formatted printf-style; a null or empty format gives the empty
// string.
CString FormatString(const char* format, ...);
CString FormatStringV(const char* format, va_list args);
CWString FormatWide(const char16_t* format, ...);
CWString FormatWideV(const char16_t* format, va_list args);

// Replaces each "<%N>" of a template with argument N of a list ended by a
// null entry ("<null>" when the list is shorter); "<" or "<%" not followed by a
// complete placeholder is kept as the rules of the expansion say, and an
// unfinished placeholder at the end is dropped.
CString ExpandPlaceholders(const char* text, const char* const* args);
CWString ExpandPlaceholders(const char16_t* text, const char16_t* const* args);

// Releases the two strings at the start of a record (second, then first) and
// leaves both null.
inline void ReleaseStringPair(CString* pair) {
  pair[1].Release();
  pair[0].Release();
}
// Releases the one owning string of a record and leaves it null.
inline void ReleaseSecondString(CString* second) { second->Release(); }

// Turns a translation key into the text shown to the player. The language
// tables install the real lookup; until then (and after setting null) the key
// itself is the text.
using TranslateCallback = void (*)(CWString& out, const char* key);
void SetTranslateCallback(TranslateCallback callback);
TranslateCallback GetTranslateCallback();
void Translate(CWString& out, const char* key);

// The translated text of key used as a wide format for the arguments.
CWString FormatTranslated(const char* key, ...);
// The translated text of key with its placeholders expanded.
CWString ExpandTranslated(const char* key, const char16_t* const* args);
