// Random and mutated sources never crash the compiler, and whatever it
// accepts is a module the loader's checks accept.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "tests/game/script_compiler/zsc_test_util.h"

namespace zsc_fuzz_test {

// Compiles 2000 generated sources, all drawn from one generator with a fixed seed, so a source
// that fails comes back when the same build runs again. A third of them are token soup and the
// rest are edits of the two seed programs below. Whatever the compiler takes must pass
// CScriptImage::Check, and whatever it refuses must come with an error that starts with the
// source's name.
const char* const kSeeds[] = {
    "const N = 3;\nint a;\nstring s;\nint[] v;\nstring[] w;\nunit[] u;\n"
    "entry 0 C() { v.Create(N); s = \"x\"; }\n"
    "entry 6 Move(int order, int x, int y) [value 2, title 1 \"translateMove\"] {\n"
    "  for (int i = 0; i < x; i += 1) { if (i % 2 == 0 && y) continue; a += i; }\n"
    "  while (a > 10) { a = a / 2; if (a == 3) break; }\n  setstate Walk; return a << 2;\n}\n"
    "state Walk { v[0] = Sum3(a, -a, ~a); s.Format1(\"%d\", a); return TextLength(s); }\n"
    "event 4 Hit(unit by, string why, int n) { u.Add(by); w.Add(why); return n != 0 || !a; }\n",
    "int m;\nentry 22 L(int o, int on) [current m, choice 4 \"off\", choice 5 \"on\" \"k2\", flags 2] { m = on; return 1; }\n"
    "state S { int x = m; Bump(x); return Twice(x, 2) - Twice(1) + F(x, \"t\"); }\n"
    "function F(int k, string t) { if (k > 0) return F(k - 1, t); return TextLength(t); }\n",
};

// Besides ordinary words the list holds pieces that leave something open, such as a lone quote or
// comment start, and numbers at the edge of int32_t: 2147483647 is the largest, 0x80000000 one
// more.
const char* const kTokens[] = {
    "int", "string", "unit", "int[]", "const", "function", "F", "entry", "event", "state", "if", "else", "while", "for", "return",
    "break", "continue", "setstate", "owner", "currentState", "x", "y", "Sum3", "Twice", "TextLength", "Bump", "s",
    "v", ".", "Append", "Create", "GetAt", "[", "]", "(", ")", "{", "}", ";", ",", "=", "+=", "<<=", "==", "<",
    ">=", "&&", "||", "!", "~", "-", "+", "*", "/", "%", "<<", ">>", "0", "1", "-1", "2147483647", "0x80000000",
    "\"t\"", "\"\\n\"", "current", "choice", "title", "value", "flags", "\n", "/*", "*/", "//", "\"", "@",
};

// A few hundred sources: token soup, and seeds with characters and tokens
// deleted, duplicated, swapped or inserted.
std::string Mutate(std::mt19937& rng, std::string text) {
  // One to eight edits; the loop ends early once the text is empty, because rng() % 0 would be
  // undefined.
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    size_t at = rng() % text.size();
    switch (rng() % 5) {
      // erase and substr cut a count that runs past the end, so only the start position has to lie
      // inside the text.
      case 0: text.erase(at, 1 + rng() % 6); break;
      case 1: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 20)); break;
      case 2: std::swap(text[at], text[rng() % text.size()]); break;
      // The spaces keep the token from running into the words beside it.
      case 3: text.insert(at, std::string(" ") + kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))] + " "); break;
      // Any byte may come up, zero included; std::string carries it on as part of the source.
      default: text[at] = char(rng() % 256); break;
    }
  }
  return text;
}

std::string Soup(std::mt19937& rng) {
  std::string text;
  int n = 1 + int(rng() % 80);
  for (int i = 0; i < n; ++i) {
    text += kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))];
    text += ' ';
  }
  return text;
}

}  // namespace zsc_fuzz_test

TEST(ZscFuzz, RandomAndMutatedSourcesNeverCrash) {
  std::mt19937 rng(4410);
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string source = i % 3 == 0 ? zsc_fuzz_test::Soup(rng)
                                    : zsc_fuzz_test::Mutate(rng, zsc_fuzz_test::kSeeds[rng() % 2]);
    CScriptImage image;
    std::string error;
    if (zsctest::Compile(source, &image, &error)) {
      ++accepted;
      std::string why;
      EXPECT_TRUE(image.Check(uint32_t(ScriptNativeTable().size()), &why)) << why << "\n" << source;
    } else {
      // rfind from position 0 can only match at the very start, so this is a prefix test.
      EXPECT_EQ(error.rfind("test.zs:", 0), 0u) << error;
    }
  }
  // The seeds themselves compile, so the mutations reach the generator.
  for (const char* seed : zsc_fuzz_test::kSeeds) {
    CScriptImage image;
    std::string error;
    EXPECT_TRUE(zsctest::Compile(seed, &image, &error)) << error;
  }
  // Only generated sources are counted, not the seeds above; with none accepted, Check would never
  // have run.
  EXPECT_GT(accepted, 0);
}
