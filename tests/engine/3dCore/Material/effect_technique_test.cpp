// Vertex formats from effect requests and the choice of technique variants.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/Misc/error.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

namespace effect_technique_test {

// Shared by the whole namespace: Record appends to it, ErrorScope empties it, and the tests
// compare its contents. A test that reads it needs an ErrorScope first, or it would see what an
// earlier test left behind.
std::vector<std::string> g_errors;
// Stores the expanded text, so tests compare finished messages and not format strings. Anything
// past 511 characters is cut off by vsnprintf.
int Record(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  g_errors.push_back(buf);
  return 1;
}

// The destructor sets the handler to null instead of putting back an earlier one, so scopes must
// not be nested. It also runs when an ASSERT leaves the test early.
struct ErrorScope {
  ErrorScope() {
    g_errors.clear();
    ErrorHandler = Record;
  }
  ~ErrorScope() { ErrorHandler = nullptr; }
};

TEST(EffectBuildFVF, FormatsFromRequests) {
  ErrorScope scope;
  // 0x202 is D3DFVF_XYZ (0x002) plus a set count of 2 (0x200): only t1 is asked for, yet set 0 has
  // to be counted to reach it. 0x15C is XYZB4 (0x00C), NORMAL (0x010), DIFFUSE (0x040) and TEX1
  // (0x100), so skin brings in diffuse without a request for it.
  struct Case {
    bool normal, diffuse, specular;
    int t0, t1, t2, t3;
    bool skin;
    DWORD fvf;
  } cases[] = {
      {false, false, false, 0, 2, 0, 0, false, 0x202},
      {true, false, false, 3, 0, 0, 0, false, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)},
      {true, false, false, 2, 0, 0, 0, true, 0x15C},
      {false, true, true, 1, 0, 0, 4, false,
       D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(3) | (4u << 8)},
      {false, false, false, 0, 0, 0, 0, false, D3DFVF_XYZ},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectBuildFVF(c.normal, c.diffuse, c.specular, c.t0, c.t1, c.t2, c.t3, c.skin, false), c.fvf);
  // Checked before the bad size is tried, so the count of one below belongs to that call alone.
  EXPECT_TRUE(g_errors.empty());
  // A size outside 0..4 is reported and the set still counts, at two floats.
  EXPECT_EQ(EffectBuildFVF(false, false, false, 7, 0, 0, 0, false, false), (DWORD)(D3DFVF_XYZ | (1u << 8)));
  EXPECT_EQ(g_errors.size(), 1u);
  // Skin with diffuse, and with the normal packed into diffuse: reported twice, format kept.
  g_errors.clear();
  // 0x04C is XYZB4 (0x00C) plus DIFFUSE (0x040). Skin sets the diffuse bit anyway, so the extra
  // request changes nothing in the format.
  EXPECT_EQ(EffectBuildFVF(false, true, false, 0, 0, 0, 0, true, true), (DWORD)0x04C);
  EXPECT_EQ(g_errors, (std::vector<std::string>{"Cannot handle this for skinned object !",
                                                 "Cannot handle this for skinned object !"}));
}

// Validity is decided by the GLSL: the unclosed parentheses in RenderMain_20 and RenderGlow make
// those two fail, while passes that only set states have nothing to compile.
const char kVariants[] = R"(
technique RenderMain { pass { VertexShader = glsl { void main() { gl_Position = iPosition; } };
                              PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
technique RenderMain_14 { pass { ZEnable = false; } }
technique RenderMain_20 { pass { VertexShader = glsl { void main() { gl_Position = vec4(iPosition; } };
                                 PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
technique RenderGlow_20 { pass { ZEnable = false; } }
technique RenderGlow { pass { VertexShader = glsl { void main() { broken(; } };
                              PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
technique RenderShadow { pass { ZEnable = false; } }
technique RenderShadow_volari { pass { ZEnable = false; } }
)";

TEST(EffectPickTechnique, PrefersValidVariantsForTheShaderVersion) {
  ErrorScope scope;
  d3d9test::TestDevice dev(D3D9_BACKEND_NULL);
  ASSERT_NE(dev.device, nullptr);
  ID3DXEffect* fx = nullptr;
  ASSERT_EQ(D3DXCreateEffect(dev.device, kVariants, sizeof(kVariants) - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr),
            D3D_OK);
  // Turns a handle into its name, with "null" for no technique, so a failed expectation prints
  // readable text.
  auto name = [&](D3DXHANDLE h) {
    D3DXTECHNIQUE_DESC d{};
    if (!h) return std::string("null");
    fx->GetTechniqueDesc(h, &d);
    return std::string(d.Name);
  };
  const EffectDeviceShaders ps11{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), false};
  const EffectDeviceShaders ps14{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), false};
  const EffectDeviceShaders ps30{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), false};
  const EffectDeviceShaders volari20{D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), true};
  // _20 does not validate here, so a 3.0 card falls back to _14.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderMain", ps30, "t.efx")), "RenderMain_14");
  // Plain RenderMain is valid too, so this shows that the variant wins when the pixel shader
  // version reaches 1.4; at 1.1 the next line gets the plain one.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderMain", ps14, "t.efx")), "RenderMain_14");
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderMain", ps11, "t.efx")), "RenderMain");
  // RenderGlow has no _14 variant, and its _20 passes validation, so the broken plain technique is
  // never reported here.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderGlow", ps30, "t.efx")), "RenderGlow_20");
  EXPECT_TRUE(g_errors.empty());
  // The plain technique is used even when it does not validate, after a report.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderGlow", ps11, "t.efx")), "RenderGlow");
  EXPECT_EQ(g_errors, (std::vector<std::string>{"No valid technique found !"}));
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderNoise", ps30, "t.efx")), "null");
  // The card with its own techniques takes them unvalidated on 2.0 hardware.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderShadow", volari20, "t.efx")), "RenderShadow_volari");
  // Same effect without the card's flag: the _volari variant is passed over.
  EXPECT_EQ(name(EffectPickTechnique(fx, "RenderShadow", ps30, "t.efx")), "RenderShadow");
  EXPECT_EQ(EffectValidateTechnique(fx, nullptr, "t.efx"), 0);
  EXPECT_EQ(EffectValidateTechnique(nullptr, fx->GetTechniqueByName("RenderMain"), "t.efx"), 0);
  // The effect was made on dev's device, so it is released while dev is still alive.
  fx->Release();
}

}  // namespace effect_technique_test
