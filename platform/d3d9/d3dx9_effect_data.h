// What an effect holds once its file is parsed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_program.h"
#include "platform/d3d9/d3dx9_effect.h"

namespace d3dx_effect {

struct Data;

enum NodeKind : uint8_t { NODE_PARAM, NODE_TECHNIQUE, NODE_PASS };

struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  const Data* owner = nullptr;
  NodeKind kind;
};

struct Param : Node {
  Param() : Node(NODE_PARAM) {}
  std::string name, semantic, text;
  D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
  uint8_t rows = 1, columns = 1;
  uint32_t elements = 0;          // 0: not an array
  std::vector<uint32_t> words;    // the value until the uniform block takes it
  int uniform = -1;               // index in the uniform block; -1 for annotations and strings
  IDirect3DBaseTexture9* texture = nullptr;
  std::vector<std::unique_ptr<Param>> annotations;
};

struct Assign {
  enum Kind { RENDER, SAMPLER, TEXTURE } kind = RENDER;
  DWORD state = 0, stage = 0, value = 0;
  int param = -1;  // a parameter giving the value (or the texture)
};

struct Pass : Node {
  Pass() : Node(NODE_PASS) {}
  std::string name;
  std::vector<Assign> assigns;
  std::string vertexBody, pixelBody;  // empty: fixed-function drawing
  int vertexLine = 1, pixelLine = 1;
  std::vector<std::pair<int, DWORD>> textureStages;  // texture parameter -> stage
  D3D9Program program;
  std::vector<std::unique_ptr<Param>> annotations;
};

struct Technique : Node {
  Technique() : Node(NODE_TECHNIQUE) {}
  std::string name;
  std::vector<std::unique_ptr<Pass>> passes;
  std::vector<std::unique_ptr<Param>> annotations;
};

struct Saved {
  Assign::Kind kind;
  DWORD state, stage, value;
  IDirect3DBaseTexture9* texture;
};

struct Data {
  std::vector<std::unique_ptr<Param>> params;
  std::vector<std::unique_ptr<Technique>> techniques;
  D3D9UniformBlock block;
  Technique* current = nullptr;
  bool begun = false, saveState = false;
  int pass = -1;  // the pass begun, -1 outside a pass
  std::vector<Saved> saved;

  int FindParam(const std::string& name) const {
    for (size_t i = 0; i < params.size(); ++i)
      if (params[i]->name == name) return (int)i;
    return -1;
  }
};

// Parses an effect's text into out; false with one "name(line): message" in error.
bool Parse(const void* data, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, Data* out,
           std::string* error);
// Moves parameter values into the uniform block and writes each pass's GLSL.
void Finish(Data* data);

}  // namespace d3dx_effect
