// The script language's string type. A string variable is one guest word
// holding the address of a guest string block {reference count, capacity,
// length, characters, 0}, shared by count and copied on write; the shared
// empty block is never freed. Natives 0 to 18 are its members.
#pragma once

#include <cstdint>
#include <string_view>

class CScriptType;

namespace ScriptString {

// Blocks.
uint32_t EmptyBlock();
// A fresh block of the given capacity holding text (length <= capacity);
// 0 when no guest memory is left.
uint32_t NewBlock(std::string_view text, uint32_t capacity);
// True when block is one this type made and its header is consistent.
bool IsBlock(uint32_t block);
// Drops one reference (frees at 0); the empty block and foreign words are left alone.
void ReleaseBlock(uint32_t block);
void AddRefBlock(uint32_t block);
// The characters of a block (empty for anything that is not a block).
std::string_view Text(uint32_t block);
uint32_t CharsAddress(uint32_t block);
int32_t RefCount(uint32_t block);
int32_t Capacity(uint32_t block);

// A value slot (a string variable or a string-array element) gets a copy of
// text: the shared empty block for null, nothing for the slot's own
// characters, else in place or in a fresh block.
void StoreText(uint32_t* slot, uint32_t textAddress);
// Reads or writes one string through the current script archive (a 4-byte
// length, then the characters); nothing without an archive.
void SerializeScriptString(uint32_t* slot);

// The members by native offset; every receiver is the address of a string
// variable, texts are guest addresses of zero-terminated characters.
int32_t Scan3(uint32_t var, uint32_t format, uint32_t a, uint32_t b, uint32_t c);
int32_t Scan2(uint32_t var, uint32_t format, uint32_t a, uint32_t b);
int32_t Scan1(uint32_t var, uint32_t format, uint32_t a);
void Translate(uint32_t var, uint32_t key);
void FormatTranslated3(uint32_t var, uint32_t key, int32_t a, int32_t b, int32_t c);
void FormatTranslated2(uint32_t var, uint32_t key, int32_t a, int32_t b);
void FormatTranslated1(uint32_t var, uint32_t key, int32_t a);
void Format3(uint32_t var, uint32_t format, int32_t a, int32_t b, int32_t c);
void Format2(uint32_t var, uint32_t format, int32_t a, int32_t b);
void Format1(uint32_t var, uint32_t format, int32_t a);
int32_t CompareNoCase(uint32_t var, uint32_t other);
int32_t Compare(uint32_t var, uint32_t other);
void Append(uint32_t var, uint32_t other);
void Set(uint32_t var, uint32_t source);
uint32_t CastString(uint32_t var);
void Serialize(uint32_t var);
void Destructor(uint32_t var);
void Constructor(uint32_t var);

// Integer-only format checks: the number of integer conversions the format
// takes, or -1 when it holds anything else ("%%" and literal text aside).
int CountIntegerConversions(std::string_view format);
int CountIntegerConversions(std::u16string_view format);
// The same for scan formats.
int CountScanConversions(std::string_view format);

}  // namespace ScriptString

// Declares the 19 members in native order from the table's current end and
// adds them to the string type; returns the first index (0 in the game).
int32_t RegisterScriptStringType(CScriptType* stringType, CScriptType* intType, CScriptType* intRefType,
                                 CScriptType* voidType);
