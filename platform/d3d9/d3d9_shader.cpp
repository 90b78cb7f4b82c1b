// Vertex and pixel shader objects, their constants, and the program of the
// pair in use.
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_shader.h"

namespace d3d9_shader_cpp {

// Creates the shader state on first use. The order of the uniforms matters: Constants() reaches
// zVc as entry 0 and zPc as entry 1, with the samplers after them.
D3D9ShaderState& State(IDirect3DDevice9* d) {
  if (!d->m_shaders) {
    d->m_shaders = std::make_shared<D3D9ShaderState>();
    D3D9Uniform vc, pc;
    vc.name = "zVc";
    vc.columns = 4;
    vc.count = D3D9_VERTEX_CONSTANTS;
    vc.words.assign(D3D9_VERTEX_CONSTANTS * 4, 0);
    pc = vc;
    pc.name = "zPc";
    pc.count = D3D9_PIXEL_CONSTANTS;
    pc.words.assign(D3D9_PIXEL_CONSTANTS * 4, 0);
    d->m_shaders->constants.uniforms = {vc, pc};
    // Samplers zS0..zS7 read stages 0..7.
    for (uint32_t i = 0; i < 8; ++i) {
      D3D9Uniform s;
      s.name = "zS" + std::to_string(i);
      s.type = D3D9_UNIFORM_SAMPLER2D;
      s.words = {i};
      d->m_shaders->constants.uniforms.push_back(s);
    }
  }
  return *d->m_shaders;
}

// Makes the program of the current pair current, or returns to fixed function.
void Select(IDirect3DDevice9* d) {
  // Both stages are needed for a program; with either one missing, drawing goes back to fixed
  // function.
  D3D9ShaderState& s = State(d);
  if (!s.vertex || !s.pixel) {
    D3D9_SetProgram(d, nullptr);
    return;
  }
  for (auto& l : s.linked)
    if (l.vertex == s.vertex && l.pixel == s.pixel) {
      D3D9_SetProgram(d, l.program.get());
      return;
    }
  // A pair seen for the first time gets its own program, kept in linked for reuse. All programs
  // share one constant block, so constants survive a change of shaders.
  auto p = std::make_unique<D3D9Program>();
  p->name = "shader";
  p->vertexSource = s.vertex->m_glsl;
  p->fragmentSource = s.pixel->m_glsl;
  p->block = &s.constants;
  D3D9_SetProgram(d, p.get());
  // Moving the unique_ptr leaves the program at the same address, so the pointer just given to
  // D3D9_SetProgram stays valid.
  s.linked.push_back({s.vertex, s.pixel, std::move(p)});
}

// Called from the shader destructors: removes each linked pair that uses the shader, then unsets
// it if it was current, which makes Select return to fixed function.
template <class T>
void Forget(IDirect3DDevice9* d, const T* shader) {
  if (!d->m_shaders) return;
  D3D9ShaderState& s = *d->m_shaders;
  for (size_t i = 0; i < s.linked.size();) {
    auto& l = s.linked[i];
    if ((const void*)l.vertex == (const void*)shader || (const void*)l.pixel == (const void*)shader) {
      // The program is released before the erase deletes it. The index stays put after an erase
      // because the next pair moves into this place.
      D3D9_ReleaseProgram(d, l.program.get());
      s.linked.erase(s.linked.begin() + (long)i);
    } else {
      ++i;
    }
  }
  bool wasSet = (const void*)s.vertex == (const void*)shader || (const void*)s.pixel == (const void*)shader;
  if ((const void*)s.vertex == (const void*)shader) s.vertex = nullptr;
  if ((const void*)s.pixel == (const void*)shader) s.pixel = nullptr;
  if (wasSet) Select(d);
}

// The code is text, not bytecode: one letter for the kind, then zero-terminated GLSL. A wrong
// letter or an empty source is refused.
bool Code(const DWORD* code, char kind, std::string* glsl) {
  if (!code) return false;
  const char* text = (const char*)code;
  if (text[0] != kind) return false;
  *glsl = text + 1;
  return !glsl->empty();
}

HRESULT Constants(IDirect3DDevice9* d, int which, UINT limit, UINT start, const float* data, UINT count) {
  // Written as a subtraction so that start + count cannot overflow. With a limit of 96, start 90
  // accepts 6 registers and refuses 7.
  if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
  D3D9ShaderState& s = State(d);
  // A register is four floats: start 90 begins at word 360, and 6 registers copy 96 bytes.
  memcpy(s.constants.uniforms[(size_t)which].words.data() + (size_t)start * 4, data, (size_t)count * 16);
  ++s.constants.version;
  return D3D_OK;
}

}  // namespace d3d9_shader_cpp

using namespace d3d9_shader_cpp;

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
  // Forget uses the device, so it must run before the Release, which may destroy it.
  Forget(m_device, this);
  m_device->Release();
}
IDirect3DPixelShader9::~IDirect3DPixelShader9() {
  Forget(m_device, this);
  m_device->Release();
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
  std::string glsl;
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!Code(code, 'V', &glsl)) return D3DERR_INVALIDCALL;
  *shader = new IDirect3DVertexShader9(this, std::move(glsl));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
  std::string glsl;
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!Code(code, 'P', &glsl)) return D3DERR_INVALIDCALL;
  *shader = new IDirect3DPixelShader9(this, std::move(glsl));
  return D3D_OK;
}

// The device does not hold the shaders it has set: a released shader
// removes itself.
HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  // Select runs on each call, so replacing both shaders one after the other also links the passing
  // pair of the new vertex and old pixel shader.
  State(this).vertex = shader;
  Select(this);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  State(this).pixel = shader;
  Select(this);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  return Constants(this, 0, D3D9_VERTEX_CONSTANTS, start, data, count);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  return Constants(this, 1, D3D9_PIXEL_CONSTANTS, start, data, count);
}
