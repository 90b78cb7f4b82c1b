// Vertex and pixel shader objects: GLSL stages linked in pairs on use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_program.h"
#include "platform/d3d9/d3d9.h"

class IDirect3DVertexShader9 : public D3D9Object {
 public:
  IDirect3DVertexShader9(IDirect3DDevice9* device, std::string glsl) : m_device(device), m_glsl(std::move(glsl)) {
    m_device->AddRef();
  }
  ~IDirect3DVertexShader9() override;
  IDirect3DDevice9* m_device;
  std::string m_glsl;
};

class IDirect3DPixelShader9 : public D3D9Object {
 public:
  IDirect3DPixelShader9(IDirect3DDevice9* device, std::string glsl) : m_device(device), m_glsl(std::move(glsl)) {
    m_device->AddRef();
  }
  ~IDirect3DPixelShader9() override;
  IDirect3DDevice9* m_device;
  std::string m_glsl;
};

constexpr UINT D3D9_VERTEX_CONSTANTS = 96, D3D9_PIXEL_CONSTANTS = 32;

// The device's shader state: the shaders set, their constants and the linked pairs.
struct D3D9ShaderState {
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  D3D9UniformBlock constants;  // zVc[96], zPc[32]
  struct Linked {
    const IDirect3DVertexShader9* vertex;
    const IDirect3DPixelShader9* pixel;
    std::unique_ptr<D3D9Program> program;
  };
  std::vector<Linked> linked;
};
