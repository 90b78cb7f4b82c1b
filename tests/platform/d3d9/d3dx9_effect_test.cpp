// Effect files: parsing, parameter values, passes on the recording device,
// damaged files, and drawing with GLSL passes on the headless driver.
#include <cstring>
#include <map>
#include <string>

#include "platform/d3d9/d3dx9_effect.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

using namespace d3d9test;

namespace d3dx9_effect_test {

// The names are chosen so that loose matching would go wrong: two techniques begin with
// "RenderMain_", and pass_localfog_extra stands before pass_localfog, so a prefix search would
// stop at pass 1 instead of pass 2. AlphaRef takes its value from RefValue, which lets a test
// change a render state through a parameter.
const char kEffect[] = R"(// a material
#include "common.fxh"
bool  FVF_RequestNormal = true;
int   FVF_RequestT0Size = 2;
int   DrawPriority = 2;
bool  Solid = false;
int   RefValue = 40;
texture TextureSlot0 < string EFXTex = "Diffuse"; int Slot = 3; >;
texture Extra;
float4x4 IN_WorldViewProj;
float4x4 IN_SkinMatrixArray[3];
float3 IN_Dir = { 0, 0.5, 1 };
float4 IN_SunColor : SUNCOLOR = float4(1, 0.5, 0.25, 1);
#ifdef PS20_SHADOW_CUT
int Cut = 1;
#else
int Cut = 2;
#endif

technique RenderMain_20 < string Note = "x"; > {
  pass pass_main {
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AlphaRef = RefValue;
    Texture[0] = TextureSlot0;
    MinFilter[0] = Linear;
    VertexShader = glsl {
      void main() { gl_Position = IN_WorldViewProj * iPosition; }
    };
    PixelShader = glsl {
      void main() { oColor = texture(TextureSlot0, vec2(0.5)) * texture(Extra, vec2(0.5)) * IN_SunColor; }
    };
  }
  pass pass_localfog_extra { ZWriteEnable = false; }
  pass pass_localfog { ZWriteEnable = false; }
}
technique RenderMain_Restore { pass { AlphaBlendEnable = false; } }
)";

// Serves include files from a map in memory and counts how many are open. Tests compare the count
// with zero to prove that the parser closes each file it opened, also when parsing fails.
class MapInclude final : public ID3DXInclude {
 public:
  // Maps the name as written in the #include line to the file's text. Open hands out pointers into
  // these strings, so an entry must not change while a parse is running.
  std::map<std::string, std::string> files;
  int open = 0;
  HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) return D3DERR_NOTFOUND;
    // Only a successful Open counts, since a name that was not found gives the caller nothing to
    // close.
    ++open;
    *data = it->second.data();
    *bytes = (UINT)it->second.size();
    return S_OK;
  }
  // The pointer can be ignored because the map owns the text and nothing was allocated for the
  // caller.
  HRESULT Close(const void*) override {
    --open;
    return S_OK;
  }
};

// Fixture on the null backend: parsing, parameters and recorded states can be tested without a
// driver. Each test gets a new device and a new include map.
class Effect : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_NULL);
    ASSERT_NE(dev->device, nullptr);
    d = dev->device;
    // kEffect includes this file, so it must be in the map before any test parses that text. Its
    // one parameter also shows that declarations in an include become parameters of the effect.
    include.files["common.fxh"] = "float IN_GlobalAlpha = 0.75;\n";
  }
  // The effect goes before the device it was created on. It is null when creation failed or when a
  // test never assigned it.
  void TearDown() override {
    if (fx) fx->Release();
    dev.reset();
  }
  // Compiles the text with the fixture's include map and returns the effect, or null on failure.
  // The caller owns the result: TearDown releases only what was stored in fx, so an effect kept
  // elsewhere must be released by the test. The message text is copied out before its buffer is
  // released.
  ID3DXEffect* Make(const char* text, const D3DXMACRO* macros = nullptr, std::string* error = nullptr) {
    ID3DXBuffer* errors = nullptr;
    ID3DXEffect* e = nullptr;
    HRESULT hr = D3DXCreateEffect(d, text, (UINT)strlen(text), macros, &include, 0, nullptr, &e, &errors);
    if (errors) {
      // The buffer's own size sets the length, so a terminating zero, if it is counted there, ends
      // up in the string; the tests therefore search the message instead of comparing it whole.
      if (error) *error = std::string((const char*)errors->GetBufferPointer(), errors->GetBufferSize());
      errors->Release();
    }
    // Result code and pointer must agree: a success without an effect, or a failure that still
    // returns one, is reported here for every caller.
    EXPECT_EQ(SUCCEEDED(hr), e != nullptr);
    return e;
  }
  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
  MapInclude include;
  ID3DXEffect* fx = nullptr;
};

TEST_F(Effect, ReadsParametersAnnotationsAndIncludes) {
  // The macro list has no count; a pair of null pointers ends it.
  static const D3DXMACRO kMacros[] = {{"PS20_SHADOW_CUT", "1"}, {nullptr, nullptr}};
  fx = Make(kEffect, kMacros);
  ASSERT_NE(fx, nullptr);
  // The parse has finished, so common.fxh must have been closed again.
  EXPECT_EQ(include.open, 0);
  BOOL b = 0;
  INT i = 0;
  float f = 0;
  EXPECT_EQ(fx->GetBool(fx->GetParameterByName(nullptr, "FVF_RequestNormal"), &b), D3D_OK);
  EXPECT_TRUE(b);
  // The variable still holds true from the read before, so a call that returned D3D_OK without
  // writing would be noticed.
  EXPECT_EQ(fx->GetBool(fx->GetParameterByName(nullptr, "Solid"), &b), D3D_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(fx->GetInt(fx->GetParameterByName(nullptr, "DrawPriority"), &i), D3D_OK);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(fx->GetInt(fx->GetParameterByName(nullptr, "Cut"), &i), D3D_OK);
  // PS20_SHADOW_CUT is defined for this effect, so the #ifdef branch with Cut = 1 is the one
  // parsed.
  EXPECT_EQ(i, 1);
  EXPECT_EQ(fx->GetFloat(fx->GetParameterByName(nullptr, "IN_GlobalAlpha"), &f), D3D_OK);
  EXPECT_FLOAT_EQ(f, 0.75f);
  D3DXVECTOR4 v;
  EXPECT_EQ(fx->GetVector(fx->GetParameterByName(nullptr, "IN_SunColor"), &v), D3D_OK);
  EXPECT_FLOAT_EQ(v.y, 0.5f);
  // IN_Dir has three components but is read into four. The vector still holds w = 1 from
  // IN_SunColor, so the zero expected below proves that the missing component is written and not
  // left alone.
  EXPECT_EQ(fx->GetVector(fx->GetParameterByName(nullptr, "IN_Dir"), &v), D3D_OK);
  EXPECT_FLOAT_EQ(v.z, 1.0f);
  EXPECT_FLOAT_EQ(v.w, 0.0f);
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Missing"), nullptr);
  EXPECT_EQ(fx->GetParameterByName(nullptr, "drawpriority"), nullptr);  // names are case-sensitive

  // An annotation is looked up through its parameter's handle, and the handle that comes back is
  // read with the same getters as a parameter.
  D3DXHANDLE slot = fx->GetParameterByName(nullptr, "TextureSlot0");
  const char* key = nullptr;
  EXPECT_EQ(fx->GetString(fx->GetAnnotationByName(slot, "EFXTex"), &key), D3D_OK);
  EXPECT_STREQ(key, "Diffuse");
  EXPECT_EQ(fx->GetInt(fx->GetAnnotationByName(slot, "Slot"), &i), D3D_OK);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(fx->GetAnnotationByName(slot, "Other"), nullptr);
  D3DXPARAMETER_DESC pd;
  EXPECT_EQ(fx->GetParameterDesc(fx->GetParameterByName(nullptr, "IN_SunColor"), &pd), D3D_OK);
  EXPECT_STREQ(pd.Semantic, "SUNCOLOR");
  EXPECT_EQ(fx->GetParameterDesc(fx->GetParameterByName(nullptr, "IN_SkinMatrixArray"), &pd), D3D_OK);
  EXPECT_EQ(pd.Elements, 3u);

  // Without the macro the other branch is taken.
  ID3DXEffect* plain = Make(kEffect);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetInt(plain->GetParameterByName(nullptr, "Cut"), &i), D3D_OK);
  EXPECT_EQ(i, 2);
  // A handle of another effect is refused.
  EXPECT_EQ(plain->SetInt(fx->GetParameterByName(nullptr, "Cut"), 5), D3DERR_INVALIDCALL);
  // This second effect is not stored in fx, so TearDown would not release it.
  plain->Release();
}

TEST_F(Effect, FindsTechniquesAndPassesByExactName) {
  fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  D3DXHANDLE main = fx->GetTechniqueByName("RenderMain_20");
  ASSERT_NE(main, nullptr);
  // A name that is merely the beginning of a technique's name must not match.
  EXPECT_EQ(fx->GetTechniqueByName("RenderMain"), nullptr);
  D3DXTECHNIQUE_DESC td;
  ASSERT_EQ(fx->GetTechniqueDesc(main, &td), D3D_OK);
  EXPECT_STREQ(td.Name, "RenderMain_20");
  EXPECT_EQ(td.Passes, 3u);
  int localFog = -1;
  // Walks the passes by index until GetPass returns null, so no pass count is needed; 256 only
  // bounds the loop should null never come.
  for (UINT i = 0; i < 256; ++i) {
    D3DXHANDLE p = fx->GetPass(main, i);
    if (!p) break;
    D3DXPASS_DESC pd;
    fx->GetPassDesc(p, &pd);
    // Keeps the first exact match. Index 1, pass_localfog_extra, differs under strcmp and is
    // passed over, which leaves index 2.
    if (strcmp(pd.Name, "pass_localfog") == 0 && localFog < 0) localFog = (int)i;
  }
  EXPECT_EQ(localFog, 2);
  // The technique has passes 0 to 2, so index 3 is the first one past the end.
  EXPECT_EQ(fx->GetPass(main, 3), nullptr);
  EXPECT_EQ(fx->GetPass(fx->GetParameterByName(nullptr, "Solid"), 0), nullptr);  // not a technique
}

// What a technique reads: textures its shaders sample or its states bind,
// values its shaders use; a declaration alone is not a use.
TEST_F(Effect, ParametersAreUsedByTheTechniquesThatReadThem) {
  // Each parameter stands for one case: Sampled and Tint are read by a shader, Staged is bound by
  // a state without any shader, and Declared and Unused appear only in their declarations.
  fx = Make(
      "texture Sampled;\ntexture Staged;\ntexture Declared;\nfloat4 Tint;\nfloat4 Unused;\n"
      "technique Shaded { pass p0 {\n"
      "  VertexShader = glsl { void main() { gl_Position = iPosition; } };\n"
      "  PixelShader = glsl { void main() { oColor = texture(Sampled, vec2(0.5)) * Tint; } };\n"
      "} }\n"
      "technique Fixed { pass p0 { Texture[0] = Staged; } }\n");
  ASSERT_NE(fx, nullptr);
  const D3DXHANDLE shaded = fx->GetTechniqueByName("Shaded"), fixed = fx->GetTechniqueByName("Fixed");
  // The columns give the expected answer for the whole effect, for Shaded and for Fixed. Sampled
  // is 1, 1, 0, for example: used somewhere, used by Shaded, not used by Fixed.
  const struct {
    const char* name;
    BOOL any, inShaded, inFixed;
  } cases[] = {
      {"Sampled", 1, 1, 0}, {"Staged", 1, 0, 1}, {"Declared", 0, 0, 0}, {"Tint", 1, 1, 0}, {"Unused", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const D3DXHANDLE p = fx->GetParameterByName(nullptr, c.name);
    ASSERT_NE(p, nullptr) << c.name;
    // A null technique asks whether any technique of the effect uses the parameter.
    EXPECT_EQ(fx->IsParameterUsed(p, nullptr), c.any) << c.name;
    EXPECT_EQ(fx->IsParameterUsed(p, shaded), c.inShaded) << c.name;
    EXPECT_EQ(fx->IsParameterUsed(p, fixed), c.inFixed) << c.name;
  }
  EXPECT_EQ(fx->IsParameterUsed(shaded, nullptr), 0) << "a technique is no parameter";
  // A parameter handle in the technique's place gives 0, even though Tint is used by Shaded.
  EXPECT_EQ(fx->IsParameterUsed(fx->GetParameterByName(nullptr, "Tint"), fx->GetParameterByName(nullptr, "Tint")), 0);
}

TEST_F(Effect, SetsAndReadsValuesByType) {
  fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  D3DXHANDLE m = fx->GetParameterByName(nullptr, "IN_WorldViewProj");
  D3DMATRIX in{}, out{};
  // Fills the sixteen elements with 0 to 15 through a pointer to the first. As no two are equal, a
  // swapped or shifted element shows up in the comparison.
  for (int i = 0; i < 16; ++i) (&in.m[0][0])[i] = (float)i;
  ASSERT_EQ(fx->SetMatrix(m, &in), D3D_OK);
  ASSERT_EQ(fx->GetMatrix(m, &out), D3D_OK);
  EXPECT_EQ(memcmp(&in, &out, sizeof(in)), 0);
  ASSERT_EQ(fx->SetMatrixTranspose(m, &in), D3D_OK);
  fx->GetMatrix(m, &out);
  // With the values above, row 0 column 1 must now hold 4, which was at row 1 column 0; the next
  // check expects 14 in the same way.
  EXPECT_FLOAT_EQ(out.m[0][1], in.m[1][0]);
  EXPECT_FLOAT_EQ(out.m[2][3], in.m[3][2]);
  // A matrix array takes what fits.
  D3DMATRIX five[5] = {};
  // The array has three elements and five are offered. The call succeeds instead of refusing the
  // surplus.
  EXPECT_EQ(fx->SetMatrixArray(fx->GetParameterByName(nullptr, "IN_SkinMatrixArray"), five, 5), D3D_OK);
  // Wrong kinds are refused.
  D3DXVECTOR4 v{1, 2, 3, 4};
  EXPECT_EQ(fx->SetMatrix(fx->GetParameterByName(nullptr, "IN_SunColor"), &in), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetVector(m, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "TextureSlot0"), 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetInt(nullptr, 1), D3DERR_INVALIDCALL);
  INT i = 0;
  // Reading is checked by kind as well: a float4 cannot be read as a single int.
  EXPECT_EQ(fx->GetInt(fx->GetParameterByName(nullptr, "IN_SunColor"), &i), D3DERR_INVALIDCALL);
  // Textures are held by the effect.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DXHANDLE slot = fx->GetParameterByName(nullptr, "TextureSlot0");
  ASSERT_EQ(fx->SetTexture(slot, t), D3D_OK);
  // One reference is the test's own from CreateTexture, the second is the effect's.
  EXPECT_EQ(t->RefCount(), 2u);
  IDirect3DBaseTexture9* back = nullptr;
  EXPECT_EQ(fx->GetTexture(slot, &back), D3D_OK);
  EXPECT_EQ(back, t);
  // GetTexture added a reference for the caller. Without this release the count could not fall to
  // 1 below.
  back->Release();
  // Setting null makes the effect drop its reference, which leaves the test as the only owner.
  fx->SetTexture(slot, nullptr);
  EXPECT_EQ(t->RefCount(), 1u);
  t->Release();
}

TEST_F(Effect, PassesSetStatesAndProgramsAndEndRestores) {
  fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  fx->SetTexture(fx->GetParameterByName(nullptr, "TextureSlot0"), t);
  ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("RenderMain_20")), D3D_OK);
  // From here on the device logs its draws. The test later reads from that log which program each
  // draw used.
  D3D9_SetRecording(d, true);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 3u);
  // Pass 1 is begun first so that the refusal below can be seen: BeginPass(0) fails while another
  // pass is open and succeeds once EndPass has been called.
  EXPECT_EQ(fx->BeginPass(1), D3D_OK);
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);  // one pass at a time
  fx->EndPass();
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  DWORD v = 0;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  d->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, (DWORD)D3DBLEND_SRCALPHA);
  d->GetRenderState(D3DRS_ALPHAREF, &v);
  // The pass says AlphaRef = RefValue, and RefValue starts at 40 in the effect text.
  EXPECT_EQ(v, 40u);
  d->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR);
  IDirect3DBaseTexture9* bound = nullptr;
  d->GetTexture(0, &bound);
  EXPECT_EQ(bound, t);
  // The device's GetTexture added a reference, which has to be given back or the texture would
  // outlive the test's own release.
  if (bound) bound->Release();
  // A parameter-valued state follows the parameter on CommitChanges.
  fx->SetInt(fx->GetParameterByName(nullptr, "RefValue"), 90);
  // The pass is still open. CommitChanges carries the new parameter value into the render state
  // without the pass being begun again.
  fx->CommitChanges();
  d->GetRenderState(D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 90u);
  // The positions are already in pixels with rhw = 1. The triangle's colour is irrelevant here, as
  // only the program recorded for each draw is examined.
  ScreenVertex tri[3] = {{0, 0, 0, 1, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 1, 0}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // First of three draws: this one runs under pass 0 and so with its shaders. The second is made
  // in a pass without shaders and the third after End.
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex));
  fx->EndPass();
  fx->BeginPass(2);  // no shaders: fixed function
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex));
  fx->EndPass();
  ASSERT_EQ(fx->End(), D3D_OK);
  // Drawn with no pass open, to show that End also took the effect's program off the device.
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex));

  std::vector<std::string> programs;
  for (const D3D9Event& e : D3D9_GetRecording(d).events)
    if (e.kind == D3D9_EVENT_DRAW) programs.push_back(e.program);
  // A recorded program is named technique/pass. The empty names are the draws in pass 2 and after
  // End, both fixed function.
  EXPECT_EQ(programs, (std::vector<std::string>{"RenderMain_20/pass_main", "", ""}));
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  // End brought back the values from before Begin: blending off again, depth writes on again
  // although passes 1 and 2 turned them off, and no texture at stage 0.
  EXPECT_EQ(v, 0u);
  d->GetRenderState(D3DRS_ZWRITEENABLE, &v);
  EXPECT_EQ(v, 1u);
  d->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // Without saving, the pass's states stay.
  fx->Begin(&passes, D3DXFX_DONOTSAVESTATE);
  // Pass 0 runs again, this time from a Begin that saves nothing, so End has nothing to put back
  // and blending remains on.
  fx->BeginPass(0);
  fx->EndPass();
  fx->End();
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  // The texture is still bound from the unsaved pass and still set in the effect. Both hold
  // references, so both are cleared before the test gives up its own.
  d->SetTexture(0, nullptr);
  fx->SetTexture(fx->GetParameterByName(nullptr, "TextureSlot0"), nullptr);
  t->Release();
}

// Each text must fail to create an effect and give a one-line message containing the expected
// words. Where the position matters, the expected text includes the line number or the include
// file's name, as in "bad.fxh(2)" for an error on the second line of that file.
TEST_F(Effect, DamagedFilesFailWithOneLocatedLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"int A = ;", "effect(1): expected a number"},
      {"int A = 1\nint B = 2;", "effect(2): expected ';'"},
      {"half A;", "unknown type 'half'"},
      {"int A; int A;", "'A' is declared twice"},
      {"float4 A = {1,2,3,4,5};", "too many values"},
      {"float A[0];", "bad array size"},
      {"float A[99999];", "bad array size"},
      {"technique T { pass P { Bogus = 1; } }", "unknown state 'Bogus'"},
      {"technique T { pass P { SrcBlend = Purple; } }", "unknown value 'Purple' for state 'SrcBlend'"},
      {"technique T { pass P { MinFilter = Linear; } }", "needs a stage index"},
      {"technique T { pass P { Texture[9] = X; } }", "stage index out of range"},
      {"int X; technique T { pass P { Texture[0] = X; } }", "'X' is not a texture parameter"},
      {"technique T { pass P { VertexShader = compile vs_2_0 Main(); } }", "glsl blocks"},
      {"technique T { pass P { VertexShader = glsl { void main() { ; } }; } }", "needs both"},
      {"technique T { pass P { VertexShader = glsl { void main() {\n", "unterminated glsl block"},
      {"technique T { pass P { ZEnable = true; } } technique T { pass { } }", "declared twice"},
      {"technique T { pass P { ZEnable = true; }", "expected 'pass', found end of file"},
      {"#include \"missing.fxh\"\n", "effect(1): cannot open include file 'missing.fxh'"},
      {"\n#else\n", "effect(2): #else without #if"},
      {"#ifdef X\nint A;\n", "#if without #endif"},
      {"#version 330\n", "unknown directive #version"},
      {"#include \"bad.fxh\"\n", "bad.fxh(2): unknown type 'wrong'"},
      {"#include \"loop.fxh\"\n", "includes nest too deep"},
      {"#include \"wide0.fxh\"\n", "included text too large"},
      {"string S = \"open\n;", "expected a string"},
  };
  include.files["bad.fxh"] = "int Fine;\nwrong Type;\n";
  // A file that includes itself would never end, so the parser has to stop at its nesting limit.
  include.files["loop.fxh"] = "#include \"loop.fxh\"\n";
  // Each file includes the next twice: 2^14 copies of the last one's 16 KiB.
  for (int k = 0; k < 14; ++k) {
    // wide0 to wide13 each hold the same #include line twice, so every level doubles the number of
    // copies below it.
    const std::string next = "#include \"wide" + std::to_string(k + 1) + ".fxh\"\n";
    include.files["wide" + std::to_string(k) + ".fxh"] = next + next;
  }
  // The last file is 16,383 spaces and a newline, 16 KiB in all. Fully expanded, 2^14 copies would
  // come to 256 MiB, so the parser must give up by size; the chain itself is only 15 files deep
  // and must not trip the nesting limit first.
  include.files["wide14.fxh"] = std::string(16 * 1024 - 1, ' ') + "\n";
  for (const Case& c : cases) {
    std::string error;
    ID3DXEffect* e = Make(c.text, nullptr, &error);
    EXPECT_EQ(e, nullptr) << c.text;
    // Reached with a non-null effect only when the check above has already failed; releasing it
    // keeps the remaining cases unaffected.
    if (e) e->Release();
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    // The message is shown as a single line, so it must not contain a newline even when the
    // damaged text does.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // After all the failed parses, including those stopped deep inside nested includes, no file may
  // be left open.
  EXPECT_EQ(include.open, 0);
  // Empty text is a valid, empty effect; a zero byte ends the text.
  const char withZero[] = "int A = 1;\0garbage here";
  ID3DXEffect* e = nullptr;
  // sizeof passes the whole array, with the bytes behind the embedded zero. Those would not parse,
  // so D3D_OK shows that reading stopped at the zero. Null for the include handler and the error
  // buffer is accepted too.
  EXPECT_EQ(D3DXCreateEffect(d, withZero, sizeof(withZero), nullptr, nullptr, 0, nullptr, &e, nullptr), D3D_OK);
  ASSERT_NE(e, nullptr);
  e->Release();
}

TEST_F(Effect, TechniqueWithBadGlslDoesNotValidateAndDrawsNothing) {
  // Broken lacks a closing parenthesis inside its GLSL. The effect file itself is well formed, so
  // creation must succeed and the fault must appear only when that technique is validated, leaving
  // the other two usable.
  fx = Make(R"(
technique Good { pass { VertexShader = glsl { void main() { gl_Position = iPosition; } };
                        PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
technique Broken { pass { VertexShader = glsl { void main() { gl_Position = vec4(iPosition; } };
                          PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
technique FixedOnly { pass { ZEnable = false; } }
)");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("Good")), D3D_OK);
  EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("Broken")), D3DERR_INVALIDCALL);
  // A technique that only sets states has no program to check and is valid.
  EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("FixedOnly")), D3D_OK);
  EXPECT_EQ(fx->ValidateTechnique(nullptr), D3DERR_INVALIDCALL);
}

// --- on the headless driver ------------------------------------------------------

class EffectGL : public ::testing::Test {
 protected:
  // These tests need a real OpenGL context, since they compile programs and read pixels back.
  // Without one, the assertion ends the test before its body runs.
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_OPENGL);
    ASSERT_NE(dev->device, nullptr) << "no OpenGL 3.3 device on this machine";
    d = dev->device;
  }
  // Only the device is dropped here. The tests release their effects and textures themselves,
  // before this runs.
  void TearDown() override { dev.reset(); }
  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
};

// A managed 1 x 1 A8R8G8B8 texture holding one texel; null on failure.
IDirect3DTexture9* OneTexel(IDirect3DDevice9* d, uint32_t argb) {
  // The caller owns the one reference that is returned.
  IDirect3DTexture9* t = nullptr;
  if (d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK) return nullptr;
  D3DLOCKED_RECT lr;
  // The texel becomes visible to later draws through the lock and unlock; it is written as a
  // single 32-bit word, so the argument reads as 0xAARRGGBB.
  t->LockRect(0, &lr, nullptr, 0);
  *(uint32_t*)lr.pBits = argb;
  t->UnlockRect(0);
  return t;
}

// Used as IN_WorldViewProj, so that vertex positions in the tests are clip coordinates directly.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

// Flat writes IN_Color times the texel, so a pixel tells which parameter values a draw used. Depth
// test and culling are off, which makes winding and depth irrelevant. Broken is valid effect
// syntax, but its vertex shader uses a name that is not declared, so its program cannot be built.
const char kDrawEffect[] = R"(
float4x4 IN_WorldViewProj;
float4 IN_Color = { 0, 1, 0, 1 };
texture TextureSlot0;
technique Flat {
  pass {
    ZEnable = false;
    CullMode = None;
    VertexShader = glsl {
      out vec2 uv;
      void main() { gl_Position = IN_WorldViewProj * iPosition; uv = iTex0.xy; }
    };
    PixelShader = glsl {
      in vec2 uv;
      void main() { oColor = IN_Color * texture(TextureSlot0, uv); }
    };
  }
}
technique Broken {
  pass {
    VertexShader = glsl { void main() { gl_Position = undefined_name; } };
    PixelShader = glsl { void main() { oColor = vec4(1.0); } };
  }
}
)";

// A white triangle over the top left half of the 64 x 64 target, drawn by the
// fixed-function path.
void DrawWhiteCornerFixedFunction(IDirect3DDevice9* d) {
  // Pixel coordinates with rhw = 1. The slanted edge runs from (64, 0) to (0, 64), so pixels with
  // x + y well below 64 turn white and the others keep their content.
  ScreenVertex q[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {64, 0, 0, 1, 0xFFFFFFFF}, {0, 64, 0, 1, 0xFFFFFFFF}};
  // The vertex format, the empty stage 0 and the lighting state are not put back. A caller that
  // draws clip-space vertices afterwards has to set its vertex format again.
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q, sizeof(ScreenVertex));
}

TEST_F(EffectGL, DrawsWithTheGlslPassUprightAndReadsParameters) {
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  // sizeof counts the terminating zero of the array, so one is taken off to pass the text alone.
  ASSERT_EQ(D3DXCreateEffect(d, kDrawEffect, sizeof(kDrawEffect) - 1, nullptr, nullptr, 0, nullptr, &fx, &errors),
            D3D_OK);
  IDirect3DTexture9* t = OneTexel(d, 0xFF8080FF);  // texel scales red and green by about half
  ASSERT_NE(t, nullptr);
  const D3DMATRIX identity = Identity();
  fx->SetMatrix(fx->GetParameterByName(nullptr, "IN_WorldViewProj"), &identity);
  fx->SetTexture(fx->GetParameterByName(nullptr, "TextureSlot0"), t);
  EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("Flat")), D3D_OK);
  EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("Broken")), D3DERR_INVALIDCALL);

  // The layout must match D3DFVF_XYZ | D3DFVF_TEX1: three floats of position followed by one pair
  // of texture coordinates.
  struct V {
    float x, y, z, u, v;
  } upper[3] = {{-1, 0.1f, 0.5f, 0, 0}, {1, 0.1f, 0.5f, 0, 0}, {0, 1, 0.5f, 0, 0}};
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  fx->SetTechnique(fx->GetTechniqueByName("Flat"));
  UINT passes = 0;
  fx->Begin(&passes, 0);
  fx->BeginPass(0);
  // IN_Color has not been set yet, so this triangle uses the green from the effect text.
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, upper, sizeof(V));
  D3DXVECTOR4 red{1, 0, 0, 1};
  fx->SetVector(fx->GetParameterByName(nullptr, "IN_Color"), &red);
  // The colour changes in the middle of a pass, so it has to be committed before the next draw can
  // use it.
  fx->CommitChanges();
  V lower[3] = {{-1, -0.1f, 0.5f, 0, 0}, {1, -0.1f, 0.5f, 0, 0}, {0, -1, 0.5f, 0, 0}};
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, lower, sizeof(V));
  fx->EndPass();
  fx->End();
  // The broken technique draws nothing.
  fx->SetTechnique(fx->GetTechniqueByName("Broken"));
  fx->Begin(&passes, 0);
  fx->BeginPass(0);
  // This one triangle reaches past the target's edges and covers all of it. If the broken
  // technique drew, it would overwrite the pixels checked below.
  V all[3] = {{-1, -1, 0.5f, 0, 0}, {3, -1, 0.5f, 0, 0}, {-1, 3, 0.5f, 0, 0}};
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, all, sizeof(V));
  fx->EndPass();
  fx->End();
  d->EndScene();
  std::vector<uint32_t> px = dev->ReadTarget();
  ASSERT_EQ(px.size(), 64u * 64u);
  // Row 10 lies at about y = 0.67 in clip space, inside the upper triangle, and row 54 at about
  // -0.70, inside the lower one. An upside-down picture would swap the two colours.
  EXPECT_TRUE(Near(px[10 * 64 + 32], 0x00008000, 3)) << std::hex << px[10 * 64 + 32];  // top: green, halved
  EXPECT_TRUE(Near(px[54 * 64 + 32], 0x00800000, 3)) << std::hex << px[54 * 64 + 32];  // bottom: red, halved
  // Column 2 is at about x = -0.92, outside the upper triangle at this height, so it must still
  // have the clear colour. This is the check that the full-target triangle left no trace.
  EXPECT_TRUE(Near(px[10 * 64 + 2], 0, 0)) << std::hex << px[10 * 64 + 2];
  // Drawing with the fixed-function path afterwards still works.
  d->BeginScene();
  DrawWhiteCornerFixedFunction(d);
  d->EndScene();
  px = dev->ReadTarget();
  // Pixel (2, 2) is well inside the white corner. It also shows that neither the effect's program
  // nor its texture still affects fixed-function drawing.
  EXPECT_TRUE(Near(px[2 * 64 + 2], 0xFFFFFF, 3)) << std::hex << px[2 * 64 + 2];
  fx->Release();
  t->Release();
}

// Two effects of kDrawEffect drawing the "Flat" technique in red and in blue
// over a white texture, in vertical strips a quarter of the target wide.
class TwoFlatEffects {
 public:
  explicit TwoFlatEffects(IDirect3DDevice9* device) : d(device) {
    // The loop variable is a reference so that creation fills the member array. EXPECT is used
    // because ASSERT returns from its function, which a constructor does not allow.
    for (ID3DXEffect*& e : fx)
      EXPECT_EQ(D3DXCreateEffect(d, kDrawEffect, sizeof(kDrawEffect) - 1, nullptr, nullptr, 0, nullptr, &e, nullptr),
                D3D_OK);
    t = OneTexel(d, 0xFFFFFFFF);
    EXPECT_NE(t, nullptr);
    const D3DMATRIX identity = Identity();
    const D3DXVECTOR4 colours[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    // Both effects receive the same matrix and texture and differ only in IN_Color, so a wrong
    // colour in a strip means that values leaked from one effect to the other.
    for (int k = 0; k < 2; ++k) {
      fx[k]->SetMatrix(fx[k]->GetParameterByName(nullptr, "IN_WorldViewProj"), &identity);
      fx[k]->SetTexture(fx[k]->GetParameterByName(nullptr, "TextureSlot0"), t);
      fx[k]->SetVector(fx[k]->GetParameterByName(nullptr, "IN_Color"), &colours[k]);
    }
  }
  ~TwoFlatEffects() {
    // A test may release an effect early, but must then set its slot to null or it would be
    // released twice here.
    for (ID3DXEffect* e : fx)
      if (e) e->Release();
    if (t) t->Release();
  }
  // whileBegun runs between the effect's Begin and its first pass.
  void Strip(ID3DXEffect* e, int column, void (*whileBegun)(ID3DXEffect*) = nullptr) {
    struct V {
      float x, y, z, u, v;
    };
    // Column 0 spans x from -1 to -0.5, pixels 0 to 15 of 64; column 3 spans 0.5 to 1, pixels 48
    // to 63.
    const float x0 = -1 + 0.5f * column, x1 = x0 + 0.5f;
    V q[6] = {{x0, -1, 0.5f, 0, 0}, {x1, -1, 0.5f, 0, 0}, {x0, 1, 0.5f, 0, 0},
              {x1, -1, 0.5f, 0, 0}, {x1, 1, 0.5f, 0, 0},  {x0, 1, 0.5f, 0, 0}};
    // The technique is chosen on each call, so a strip does not depend on what the effect had
    // selected before. The vertex format is not set here; the caller must have set XYZ | TEX1.
    e->SetTechnique(e->GetTechniqueByName("Flat"));
    UINT passes = 0;
    e->Begin(&passes, 0);
    // At this point the technique is begun but no pass is open, the state in which a test can try
    // calls that should be refused.
    if (whileBegun) whileBegun(e);
    e->BeginPass(0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(V));
    e->EndPass();
    e->End();
  }
  // The strips' colours, left to right: red, blue, red, red.
  static void ExpectRedBlueRedRed(const std::vector<uint32_t>& px) {
    ASSERT_EQ(px.size(), 64u * 64u);
    const uint32_t expected[4] = {0xFF0000, 0x0000FF, 0xFF0000, 0xFF0000};
    // Samples the middle of each strip in the middle row: strip 2, for example, is read at column
    // 16 * 2 + 8 = 40.
    for (int c = 0; c < 4; ++c)
      EXPECT_TRUE(Near(px[32 * 64 + 16 * c + 8], expected[c], 3)) << c << " " << std::hex << px[32 * 64 + 16 * c + 8];
  }

  IDirect3DDevice9* d;
  ID3DXEffect* fx[2] = {};
  IDirect3DTexture9* t = nullptr;
};

// Two effects made from the same file share one linked program: each still
// draws with its own values when they take turns, and the one left after the
// other is released keeps drawing.
TEST_F(EffectGL, EffectsOfOneFileKeepTheirOwnValues) {
  TwoFlatEffects two(d);
  // Validated up front, so that a build failure is reported as such and not as wrong colours
  // later.
  for (ID3DXEffect* e : two.fx) ASSERT_EQ(e->ValidateTechnique(e->GetTechniqueByName("Flat")), D3D_OK);
  // Strips of a quarter of the target from the left, drawn by effect 0, 1, 0.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // The effects alternate so that each strip follows one drawn with the other's values; effect 0
  // must be red again in column 2 after effect 1 drew blue.
  two.Strip(two.fx[0], 0);
  two.Strip(two.fx[1], 1);
  two.Strip(two.fx[0], 2);
  // Released in the middle of the scene while effect 0 still needs the program. The slot is
  // cleared so that the destructor skips it.
  two.fx[1]->Release();
  two.fx[1] = nullptr;
  two.Strip(two.fx[0], 3);
  d->EndScene();
  TwoFlatEffects::ExpectRedBlueRedRed(dev->ReadTarget());
}

// A technique's programs released after drawing are linked again by the next
// pass begun, with the effect's own values, whether another effect still
// shares the program or it was deleted.
TEST_F(EffectGL, ReleasedTechniqueProgramsLinkAgainWithTheirValues) {
  TwoFlatEffects two(d);
  ID3DXEffect* const* fx = two.fx;
  // Captures nothing, so it converts to the plain function pointer that Strip takes. Strip runs it
  // after Begin, when giving up the technique's programs must fail.
  auto refusedWhileDrawing = [](ID3DXEffect* e) {
    EXPECT_EQ(e->ReleaseTechniquePrograms(e->GetTechniqueByName("Flat")), D3DERR_INVALIDCALL);
  };
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  two.Strip(fx[0], 0, refusedWhileDrawing);
  two.Strip(fx[1], 1, refusedWhileDrawing);
  EXPECT_EQ(fx[0]->ReleaseTechniquePrograms(fx[0]->GetTechniqueByName("Flat")), D3D_OK);  // fx[1] keeps it
  // Effect 0 gave up its program just before, so this strip must take it up again and still come
  // out red, without its parameters being set anew.
  two.Strip(fx[0], 2, refusedWhileDrawing);
  two.fx[1]->Release();
  two.fx[1] = nullptr;
  EXPECT_EQ(fx[0]->ReleaseTechniquePrograms(fx[0]->GetTechniqueByName("Flat")), D3D_OK);  // the last user
  EXPECT_EQ(fx[0]->ReleaseTechniquePrograms(fx[0]->GetTechniqueByName("Flat")), D3D_OK);  // twice is harmless
  EXPECT_EQ(fx[0]->ReleaseTechniquePrograms(nullptr), D3DERR_INVALIDCALL);
  // No effect held the program any more, so this draw needs a fresh link. The red strip shows that
  // the parameter values live in the effect and not in the deleted program.
  two.Strip(fx[0], 3, refusedWhileDrawing);
  d->EndScene();
  TwoFlatEffects::ExpectRedBlueRedRed(dev->ReadTarget());
}

}  // namespace d3dx9_effect_test

namespace d3dx9_effect_test {

// A present after a frame that compiled hands the compiler's own tables back
// to the driver: checks, links and fixed-function programs made after it
// compile again, a broken technique is still refused, and a program deleted
// by its last user links again from its kept binary.
TEST_F(EffectGL, ProgramsMadeAfterAPresentReleasedTheCompilerStillBuild) {
  TwoFlatEffects two(d);
  ID3DXEffect* const* fx = two.fx;
  EXPECT_EQ(fx[0]->ValidateTechnique(fx[0]->GetTechniqueByName("Flat")), D3D_OK);
  // Present follows the validation that compiled, so the next check has to compile after the
  // compiler was released.
  d->Present(nullptr, nullptr, nullptr, nullptr);
  // The refusal must come from a real compile error, and the presents on both sides make the
  // compiler go away and come back around it.
  EXPECT_EQ(fx[0]->ValidateTechnique(fx[0]->GetTechniqueByName("Broken")), D3DERR_INVALIDCALL);
  d->Present(nullptr, nullptr, nullptr, nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  two.Strip(fx[0], 0);
  d->EndScene();
  std::vector<uint32_t> px = dev->ReadTarget();
  ASSERT_EQ(px.size(), 64u * 64u);
  EXPECT_TRUE(Near(px[32 * 64 + 8], 0xFF0000, 3)) << std::hex << px[32 * 64 + 8];
  d->Present(nullptr, nullptr, nullptr, nullptr);
  d->BeginScene();
  // The vertex format set in the earlier scene still holds, so it is not set again before this
  // strip.
  two.Strip(fx[1], 1);  // a second effect's pass shares the linked program
  // Drawn after the strip, so the white corner covers the strip's upper part. Its fixed-function
  // program is first needed here, after a present.
  DrawWhiteCornerFixedFunction(d);
  d->EndScene();
  px = dev->ReadTarget();
  EXPECT_TRUE(Near(px[2 * 64 + 2], 0xFFFFFF, 3)) << std::hex << px[2 * 64 + 2];      // fixed-function, top left
  // At row 60, column 24, x + y is 84, which is outside the white corner, and column 24 lies in
  // strip 1 (pixels 16 to 31).
  EXPECT_TRUE(Near(px[60 * 64 + 24], 0x0000FF, 3)) << std::hex << px[60 * 64 + 24];  // the blue strip below it
  // Released by its last user, the program is kept as the driver's binary and
  // linked from it by the next pass begun; its check needs no compile.
  two.fx[1]->Release();
  two.fx[1] = nullptr;
  // Effect 1 is already gone, so this call removes the last use of the shared program.
  EXPECT_EQ(fx[0]->ReleaseTechniquePrograms(fx[0]->GetTechniqueByName("Flat")), D3D_OK);
  d->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(fx[0]->ValidateTechnique(fx[0]->GetTechniqueByName("Flat")), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  // The white corner left its own pre-transformed format on the device, so the strip's format has
  // to be set again.
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  two.Strip(fx[0], 2);
  d->EndScene();
  px = dev->ReadTarget();
  EXPECT_TRUE(Near(px[32 * 64 + 40], 0xFF0000, 3)) << std::hex << px[32 * 64 + 40];
  // Strip 0 was red in the first frame. Black here shows that the clear took effect and that only
  // strip 2 was drawn since.
  EXPECT_TRUE(Near(px[32 * 64 + 8], 0, 0)) << std::hex << px[32 * 64 + 8];
}

}  // namespace d3dx9_effect_test

#include <epoxy/gl.h>

#include "platform/d3d9/d3d9_gl_program.h"

namespace d3dx9_effect_test {

// A program's kept binary is taken by the next link of its sources; one the
// driver refuses (a format it does not offer, damaged bytes) is compiled and
// linked from the sources instead.
TEST_F(EffectGL, KeptProgramBinariesLinkAndRefusedOnesAreCompiledInstead) {
  // Works on the program layer directly, with a program table of its own, while the fixture's
  // device provides the OpenGL context.
  D3D9GLPrograms programs;
  programs.keepBinaries = true;
  D3D9Program p;
  p.vertexSource = "#version 330 core\nin vec4 iPosition;\nvoid main() { gl_Position = iPosition; }\n";
  p.fragmentSource = "#version 330 core\nout vec4 oColor;\nvoid main() { oColor = vec4(1.0); }\n";
  // The key is both sources joined by a zero byte. The separator keeps two pairs apart that would
  // give the same text when simply joined.
  const std::string key = p.vertexSource + '\0' + p.fragmentSource;
  ASSERT_TRUE(D3D9GL_BuildProgram(programs, &p)) << p.log;
  D3D9GL_ReleaseProgram(programs, &p);  // its only user: the binary is kept
  ASSERT_EQ(programs.binaries.count(key), 1u);
  // A copy, because the next build takes the entry out of the table and the cases below need the
  // good bytes again.
  const D3D9GLPrograms::Binary good = programs.binaries[key];
  // The running total counts the key as well as the binary, so whoever adds or removes an entry
  // must account for both.
  EXPECT_EQ(programs.binaryBytes, good.bytes.size() + key.size());
  // Building the program above set this flag. It is cleared so that it reports only on the two
  // calls that follow.
  programs.compilerUsed = false;
  EXPECT_TRUE(D3D9GL_CheckProgram(programs, &p));
  ASSERT_TRUE(D3D9GL_BuildProgram(programs, &p)) << p.log;
  EXPECT_FALSE(programs.compilerUsed);  // neither the check nor the link compiled
  EXPECT_NE(p.gpu, 0u);
  // A build that uses a kept binary removes it from the table, and the byte total returns to zero
  // with it.
  EXPECT_TRUE(programs.binaries.empty());
  EXPECT_EQ(programs.binaryBytes, 0u);
  D3D9GL_ReleaseProgram(programs, &p);

  D3D9GLPrograms::Binary damaged = good;
  // Leaves the first half as it was and changes each byte of the second half, so the damage is in
  // the body of the binary and not at its start.
  for (size_t i = damaged.bytes.size() / 2; i < damaged.bytes.size(); ++i) damaged.bytes[i] ^= 0x5A;
  const struct {
    const char* what;
    D3D9GLPrograms::Binary binary;
  } refused[] = {{"unknown format", {good.format + 1, good.bytes}}, {"damaged bytes", damaged}, {"empty", {good.format, {}}}};
  for (const auto& c : refused) {
    // Plants the bad entry under the program's own key, together with the byte total that belongs
    // to it. Without the matching total, the check for zero after the build would fail or prove
    // nothing.
    programs.binaries[key] = c.binary;
    programs.binaryBytes = c.binary.bytes.size() + key.size();
    programs.compilerUsed = false;
    EXPECT_TRUE(D3D9GL_BuildProgram(programs, &p)) << c.what << ": " << p.log;
    // The build must succeed in spite of the bad entry, and this flag shows that it did so by
    // compiling the sources.
    EXPECT_TRUE(programs.compilerUsed) << c.what;
    EXPECT_TRUE(p.linked) << c.what;
    EXPECT_EQ(programs.binaryBytes, 0u) << c.what;
    // Returns the program to the unlinked state, so that the next case has to build again; the
    // binary kept here is then overwritten by that case's bad one.
    D3D9GL_ReleaseProgram(programs, &p);  // keeps a good binary again
    EXPECT_EQ(programs.binaries.count(key), 1u) << c.what;
  }
  // Refused binaries can leave errors behind, and glGetError returns one at a time, so it is
  // called until none remain.
  while (glGetError() != GL_NO_ERROR) {
  }
  // This table belongs to the test and not to the device, so it is emptied here, while the
  // fixture's device still exists.
  programs.Clear();
}

}  // namespace d3dx9_effect_test

namespace d3dx9_effect_test {

// Preparing the device's effects links and draws each technique that builds
// (the broken one is passed over) into a target of its own: the back buffer
// keeps its picture, the device its target, viewport, vertex format,
// states and program, each effect its current technique, and the passes
// then draw as they would have.
TEST_F(EffectGL, PreparedEffectsLeaveTheDeviceAndDrawAsBefore) {
  // Without a device there is nothing to prepare, and the count returned is 0.
  EXPECT_EQ(D3DX_PrepareEffects(nullptr), 0);
  TwoFlatEffects two(d);
  ID3DXEffect* const* fx = two.fx;
  D3DXHANDLE broken = fx[1]->GetTechniqueByName("Broken");
  // Effect 1 is left on the technique that cannot be built, so the later check shows that
  // preparing went back to it and not to one that worked.
  ASSERT_EQ(fx[1]->SetTechnique(broken), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  IDirect3DSurface9* target = nullptr;
  // GetRenderTarget adds a reference to the surface, here and in the second call below; both are
  // released after the comparison.
  d->GetRenderTarget(0, &target);
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // Neither the device's default nor the None that Flat sets, so a cull mode left over from
  // preparing could not pass for the right one.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // Each of the two effects has one technique that builds, Flat, which gives 2; the two Broken
  // ones are not counted.
  EXPECT_EQ(D3DX_PrepareEffects(d), 2);
  IDirect3DSurface9* after = nullptr;
  d->GetRenderTarget(0, &after);
  EXPECT_EQ(after, target);
  D3DVIEWPORT9 viewportAfter{};
  d->GetViewport(&viewportAfter);
  EXPECT_EQ(memcmp(&viewport, &viewportAfter, sizeof viewport), 0);
  DWORD fvf = 0, cull = 0;
  d->GetFVF(&fvf);
  d->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(fvf, (DWORD)(D3DFVF_XYZ | D3DFVF_TEX1));
  EXPECT_EQ(cull, (DWORD)D3DCULL_CW);
  EXPECT_EQ(D3D9_GetProgram(d), nullptr);
  EXPECT_EQ(fx[1]->GetCurrentTechnique(), broken);
  if (after) after->Release();
  if (target) target->Release();
  std::vector<uint32_t> px = dev->ReadTarget();
  ASSERT_EQ(px.size(), 64u * 64u);
  // The target was cleared to black and nothing was drawn to it since, so any colour here would
  // have come from the preparing draws.
  EXPECT_TRUE(Near(px[32 * 64 + 8], 0, 0)) << std::hex << px[32 * 64 + 8];
  d->BeginScene();
  // The vertex format is not set again: these strips rely on the one from before the preparation
  // still being on the device.
  two.Strip(fx[0], 0);
  two.Strip(fx[1], 1);
  two.Strip(fx[0], 2);
  two.Strip(fx[0], 3);
  d->EndScene();
  TwoFlatEffects::ExpectRedBlueRedRed(dev->ReadTarget());
}

}  // namespace d3dx9_effect_test
