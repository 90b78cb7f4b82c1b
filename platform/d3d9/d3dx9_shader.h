// Shader assembly and the shader objects made from it.
#pragma once

#include <string>

#include "platform/d3d9/d3dx9_effect.h"

// Translates vs 1.1/2.0 or ps 1.1-1.4/2.0 assembly into a GLSL program
// stage. Vertex constants are c0..c95, pixel constants c0..c31.
bool D3DX_TranslateShaderAssembly(const void* data, size_t size, bool* pixel, std::string* glsl, std::string* error);

// Assembles a shader; the code buffer is what CreateVertexShader and
// CreatePixelShader take. Errors give D3DXERR_INVALIDDATA and a message.
HRESULT D3DXAssembleShader(const void* data, UINT size, const D3DXMACRO* defines, ID3DXInclude* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors);
