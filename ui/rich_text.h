// Marked-up interface text: the tag language, the line splitter, the line
// and paragraph layout into glyph sprites, measuring, and the element text
// builder. Text flags are the TEXT_* bits below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/element.h"

class CInterfaceFont;

enum : int32_t {
  TEXT_TOP = 0x1,
  TEXT_BOTTOM = 0x2,
  TEXT_LEFT = 0x4,
  TEXT_RIGHT = 0x8,
  TEXT_WORDWRAP = 0x10,
  TEXT_NO_MNEMONIC = 0x20,
  TEXT_MARKUP = 0x40,
  TEXT_NO_LINEFEEDS = 0x80,
  TEXT_CARET = 0x100,
};

// One tag of the markup, read from the '<' at `pos`.
enum class RichTag {
  None,  // consumed, no effect
  Less,
  ResetColour,
  Colour,
  Red,
  Green,
  Blue,
  Font,
  FontReset,
  Char,
  Reveal,
  Blink,
  BlinkOff,
  Picture,
  TabGo,
  TabNext,
  TabPrev,
  TabDefine,
  ParagraphOpen,
  ParagraphClose,
  Break,
  EmptyLine,
  ParagraphIndent,
};
struct RichTagInfo {
  RichTag kind = RichTag::None;
  int64_t a = 0, b = 0, c = 0;
  int32_t percent = 0;
  char letter = 0;
  std::string name;
  int32_t size = -1;  // picture height; -1 the texture's
  int32_t hasRect = 0;
  int32_t rect[4] = {0, 0, 0, 0};
};
// Index just past the tag's '>', or -1 when no '>' follows (the rest of the line is hidden).
int32_t ParseRichTag(const char16_t* text, int32_t length, int32_t pos, RichTagInfo* tag);

struct TextLine {
  int32_t width, start, count;
};

// Width of the widest line plus |shadow x|; *height the sum of the line
// heights plus |shadow y|.
int32_t SplitRichTextLines(const char16_t* text, int32_t length, int32_t flags, CInterfaceFont* font,
                           int32_t maxWidth, std::vector<TextLine>* lines, int32_t* height);

struct CaretQuery {
  int32_t index, left, right, line;
};
// Width of one line; *height its height, *ascent the part above the baseline;
// *font the font current after it.
int32_t MeasureRichTextLine(const char16_t* text, int32_t length, int32_t flags, CInterfaceFont** font,
                            int32_t* height, int32_t* ascent, CaretQuery* caret);
int32_t MeasureRichText(const CWString& text, int32_t flags, CInterfaceFont* font, int32_t maxWidth, int32_t* height,
                        CaretQuery* caret);
// Cuts a text into lines for lists and message windows.
int32_t WrapRichTextToLines(const CWString& text, int32_t width, CInterfaceFont* font, int32_t hangingIndent,
                            std::vector<CWString>* lines);

// Builds the element's text into the layer (the element's DrawText).
void BuildElementText(CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameText);
// Caret and selection sprites of a layer built in caret mode (the edit
// control's text): copied from a same-text layer with the same caret, else
// built from the layer's line ranges and the element's caret range.
void BuildCaretSprites(CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameText);
// Frame sprites of the element's frame style for the layer's draw state.
void BuildElementFrame(CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameState);
// Draws layer 0 of an element: frame, pictures and text sprites, or the part
// `parts` names (LAYER_DRAW_*).
void DrawElementLayer(CInterfaceElement* element, CElementLayer* layer, int32_t parts);
// Emitter layer 8 of the front layer's frame effect, after the children.
void DrawElementLayerTop(CInterfaceElement* element);
// Fills the element layer drawing table with the above and makes the text
// wrapper measure through MeasureRichText.
void InstallInterfaceDrawing();
