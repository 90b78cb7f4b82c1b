// Effects: parameters, techniques and passes read from an effect file (the
// format is described in docs/effect-files.md), drawn through GLSL programs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

// A handle names a parameter, annotation, technique or pass of one effect.
struct D3DXHandleTag;
using D3DXHANDLE = const D3DXHandleTag*;

struct D3DXVECTOR4 {
  float x, y, z, w;
};

struct D3DXMACRO {
  const char* Name;
  const char* Definition;
};

enum D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// Resolves #include lines.
class ID3DXInclude {
 public:
  virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* name, const void* parentData, const void** data,
                       UINT* bytes) = 0;
  virtual HRESULT Close(const void* data) = 0;

 protected:
  ~ID3DXInclude() = default;
};

class ID3DXBuffer : public D3D9Object {
 public:
  explicit ID3DXBuffer(std::string data) : m_data(std::move(data)) {}
  void* GetBufferPointer() { return m_data.data(); }
  DWORD GetBufferSize() const { return (DWORD)m_data.size(); }

 private:
  std::string m_data;
};

enum : DWORD {
  D3DXSHADER_DEBUG = 0x1,
  D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x8,
  D3DXSHADER_PREFER_FLOW_CONTROL = 0x400,
  D3DXSHADER_NO_PRESHADER = 0x100,
  D3DXFX_DONOTSAVESTATE = 0x1,
};

enum D3DXPARAMETER_TYPE : DWORD {
  D3DXPT_BOOL = 1,
  D3DXPT_INT = 2,
  D3DXPT_FLOAT = 3,
  D3DXPT_STRING = 4,
  D3DXPT_TEXTURE = 5,
  D3DXPT_TEXTURE3D = 8,
  D3DXPT_TEXTURECUBE = 9,
};

inline bool D3DX_IsTextureType(DWORD type) {
  return type == D3DXPT_TEXTURE || type == D3DXPT_TEXTURE3D || type == D3DXPT_TEXTURECUBE;
}

struct D3DXPARAMETER_DESC {
  const char* Name;
  const char* Semantic;
  D3DXPARAMETER_TYPE Type;
  UINT Rows, Columns, Elements, Annotations;
};

struct D3DXTECHNIQUE_DESC {
  const char* Name;
  UINT Passes;
  UINT Annotations;
};

struct D3DXPASS_DESC {
  const char* Name;
  UINT Annotations;
};

namespace d3dx_effect {
struct Data;
}

class ID3DXEffect : public D3D9Object {
 public:
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index);
  D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name);
  HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc);
  D3DXHANDLE GetTechniqueByName(const char* name);
  D3DXHANDLE GetTechnique(UINT index);
  D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index);
  D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name);
  HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc);
  HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc);

  HRESULT SetBool(D3DXHANDLE h, BOOL v);
  HRESULT GetBool(D3DXHANDLE h, BOOL* v);
  HRESULT SetInt(D3DXHANDLE h, INT v);
  HRESULT GetInt(D3DXHANDLE h, INT* v);
  HRESULT SetFloat(D3DXHANDLE h, float v);
  HRESULT GetFloat(D3DXHANDLE h, float* v);
  HRESULT SetFloatArray(D3DXHANDLE h, const float* v, UINT count);
  HRESULT GetFloatArray(D3DXHANDLE h, float* v, UINT count);
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v);
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v);
  HRESULT SetMatrix(D3DXHANDLE h, const D3DMATRIX* m);
  HRESULT GetMatrix(D3DXHANDLE h, D3DMATRIX* m);
  HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DMATRIX* m);
  HRESULT SetMatrixArray(D3DXHANDLE h, const D3DMATRIX* m, UINT count);
  HRESULT SetMatrixTransposeArray(D3DXHANDLE h, const D3DMATRIX* m, UINT count);
  HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture);
  HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture);  // adds a reference
  HRESULT GetString(D3DXHANDLE h, const char** text);

  // Whether a pass of the technique (of any technique when null) reads the
  // parameter: a texture bound to a stage, or a name its shaders use.
  BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique);

  HRESULT SetTechnique(D3DXHANDLE technique);
  D3DXHANDLE GetCurrentTechnique();
  // Builds every pass's program on the device; fails when one does not
  // compile or link.
  HRESULT ValidateTechnique(D3DXHANDLE technique);
  HRESULT Begin(UINT* passes, DWORD flags);
  HRESULT BeginPass(UINT pass);
  HRESULT CommitChanges();
  HRESULT EndPass();
  HRESULT End();
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();
  // The layer's own: frees the device's linked programs of a technique's
  // passes (the driver's compiled code), for techniques drawn once in a
  // while; the next pass begun with links them again. Refused between Begin
  // and End. Where the device could bring them back only by compiling (no
  // program binaries), they stay linked: a compile in a frame of play costs
  // far more than their memory.
  HRESULT ReleaseTechniquePrograms(D3DXHANDLE technique);

  // Layer internals.
  ID3DXEffect(IDirect3DDevice9* device, std::unique_ptr<d3dx_effect::Data> data);
  ~ID3DXEffect() override;
  IDirect3DDevice9* m_device;
  std::unique_ptr<d3dx_effect::Data> m_data;
};

// Compiles an effect file. Errors fail with D3DXERR_INVALIDDATA and one
// "name(line): message" line per error in *errors.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* macros,
                         ID3DXInclude* include, DWORD flags, void* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);

// The layer's own: before play, links every pass of every technique that
// compiles in each effect alive on the device, and draws each pass once
// (one small triangle with its states, into an off-screen target of the
// back buffer's format and a depth surface of the current one's), so that neither the link nor
// the driver's compile of a draw's variant falls into a frame of play. The
// device's states, targets, viewport and each effect's current technique
// are as before. Returns the passes drawn.
int D3DX_PrepareEffects(IDirect3DDevice9* device);

// The effect parser alone (no device): true when the text compiles.
bool D3DX_CheckEffectText(const void* data, UINT size, const D3DXMACRO* macros, ID3DXInclude* include,
                          std::string* errors);
