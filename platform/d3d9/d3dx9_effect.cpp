// The effect object: parameter values, techniques and the passes' states
// and programs on the device.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3dx9_effect_data.h"

namespace d3dx_effect {

namespace effect_cpp {

// Turns a parsed effect into drawable passes and runs them on a D3D9 device. After Parse fills a
// Data, Finish moves the parameter values into one uniform block shared by the passes' programs
// and wraps each pass's GLSL into complete sources. Numeric setters and getters go through Store
// and Load, which check the handle and convert words in that block. Drawing follows Begin,
// BeginPass, EndPass, End: Begin saves device states, BeginPass applies the pass's own and selects
// its program, CommitChanges refreshes what depends on parameters, and End restores.
// D3DX_PrepareEffects uses the registry of live effects to draw passes ahead of time.
const char* GlslType(const Param& p) {
  switch (p.type) {
    case D3DXPT_BOOL: return "bool";
    case D3DXPT_INT: return "int";
    case D3DXPT_TEXTURE: return "sampler2D";
    case D3DXPT_TEXTURECUBE: return "samplerCube";
    case D3DXPT_TEXTURE3D: return "sampler3D";
    default: break;
  }
  // Four rows mean a matrix whatever the column count; other shapes are named by columns alone,
  // which must be 0 to 4 to stay inside kVec.
  if (p.rows == 4) return "mat4";
  static const char* kVec[] = {"float", "float", "vec2", "vec3", "vec4"};
  return kVec[p.columns];
}

// Finds name as a whole identifier in plain text, with no knowledge of GLSL syntax. Looking for
// "tex" in "tex2 + tex", the hit at 0 is refused because '2' follows it, and the one at 7 is
// accepted.
bool UsesName(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    // The cast to unsigned char matters: isalnum is undefined for negative values, which a plain
    // char above 127 can give.
    auto word = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
    bool before = at > 0 && word(text[at - 1]);
    bool after = at + name.size() < text.size() && word(text[at + name.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// Placed ahead of each vertex body, so bodies use these inputs without declaring them. z_HalfPixel
// is read by the tail's own main, which shifts the position by it scaled with w, so that the shift
// survives the perspective divide.
const char kVertexInputs[] =
    "in vec4 iPosition;\nin vec3 iNormal;\nin float iPSize;\nin vec4 iDiffuse;\nin vec4 iSpecular;\n"
    "in vec4 iTex0;\nin vec4 iTex1;\nin vec4 iTex2;\nin vec4 iTex3;\nin vec4 iTex4;\nin vec4 iTex5;\n"
    "in vec4 iTex6;\nin vec4 iTex7;\nin vec4 iBlendWeight;\nuniform vec2 z_HalfPixel;\n";
// Engine clip space (y up, z 0..w) into OpenGL's, with the targets' top row first.
const char kVertexTail[] =
    "\n#undef main\nvoid main() {\n  z_main();\n"
    "  gl_Position = vec4(gl_Position.x + gl_Position.w * z_HalfPixel.x, -gl_Position.y + gl_Position.w * "
    "z_HalfPixel.y,\n                     gl_Position.z * 2.0 - gl_Position.w, gl_Position.w);\n}\n";
// z_AlphaTest carries the comparison function in x and the reference, on a 0 to 255 scale, in y.
const char kPixelHead[] = "out vec4 oColor;\nuniform vec2 z_AlphaTest;\n";
// Does the fixed-function alpha test in the shader, after the body's main has run under the name
// z_main. Function 0 skips the test, 1 matches no branch and discards every fragment, and 8 keeps
// them all. Alpha is rounded to a byte first: 0.5 becomes floor(127.5 + 0.5) = 128, so function 7
// with reference 128 keeps it.
const char kPixelTail[] =
    "\n#undef main\nvoid main() {\n  z_main();\n  int f = int(z_AlphaTest.x);\n  if (f != 0) {\n"
    "    float a = floor(clamp(oColor.a, 0.0, 1.0) * 255.0 + 0.5), r = z_AlphaTest.y;\n"
    "    bool keep = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r : f == 6 ? a != r :\n"
    "                f == 7 ? a >= r : f == 8;\n    if (!keep) discard;\n  }\n}\n";

}  // namespace effect_cpp

// Must run once, after Parse. It moves the values out of the parameters, so a second run would
// append uniforms without any words.
void Finish(Data* d) {
  using namespace effect_cpp;
  std::string uniforms;
  for (auto& p : d->params) {
    // Strings have no GLSL counterpart. They get no uniform and so no index into the block.
    if (p->type == D3DXPT_STRING) continue;
    // Taken before the push_back below, so the current size is the index this uniform is about to
    // get.
    p->uniform = (int)d->block.uniforms.size();
    D3D9Uniform u;
    u.name = p->name;
    u.type = p->type == D3DXPT_BOOL ? D3D9_UNIFORM_BOOL
             : p->type == D3DXPT_INT ? D3D9_UNIFORM_INT
             : p->type == D3DXPT_TEXTURE ? D3D9_UNIFORM_SAMPLER2D
             : p->type == D3DXPT_TEXTURECUBE ? D3D9_UNIFORM_SAMPLERCUBE
             : p->type == D3DXPT_TEXTURE3D ? D3D9_UNIFORM_SAMPLER3D
                                             : D3D9_UNIFORM_FLOAT;
    u.rows = p->rows;
    u.columns = p->columns;
    // Zero elements means "not an array", which still takes one slot. The declaration built below
    // tests the raw count instead, so a plain parameter gets no "[...]".
    u.count = std::max<uint32_t>(p->elements, 1);
    u.words = std::move(p->words);
    // From here on the block owns the values, and Words and WordCount find them there through
    // p->uniform. The clear leaves no stale second copy behind.
    p->words.clear();
    d->block.uniforms.push_back(std::move(u));
    uniforms += "uniform " + std::string(GlslType(*p)) + " " + p->name;
    if (p->elements) uniforms += "[" + std::to_string(p->elements) + "]";
    uniforms += ";\n";
  }
  for (auto& t : d->techniques) {
    for (size_t i = 0; i < t->passes.size(); ++i) {
      Pass& pass = *t->passes[i];
      bool stageTaken[8] = {};
      // Stages the pass names itself are all claimed before free ones are handed out; otherwise a
      // texture without a stage could take one that a later assignment needs. Stage numbers index
      // stageTaken, so they must be below 8.
      for (const Assign& a : pass.assigns)
        if (a.kind == Assign::TEXTURE) {
          stageTaken[a.stage] = true;
          pass.textureStages.emplace_back(a.param, a.stage);
        }
      // A pass without a vertex body gets no program, but its texture stages are already recorded,
      // because ApplyStates binds them for such passes too.
      if (pass.vertexBody.empty()) continue;
      // Textures the GLSL reads without a stage get the free ones.
      for (size_t p = 0; p < d->params.size(); ++p) {
        const Param& param = *d->params[p];
        if (!D3DX_IsTextureType(param.type)) continue;
        bool bound = false;
        for (auto& ts : pass.textureStages) bound |= ts.first == (int)p;
        // Only textures that one of the two bodies names need a stage, and one that an assignment
        // has already placed keeps that place.
        if (bound || !(UsesName(pass.vertexBody, param.name) || UsesName(pass.pixelBody, param.name))) continue;
        // Takes the lowest free stage: with 0 and 1 claimed, the texture goes to 2.
        for (DWORD s = 0; s < 8; ++s)
          if (!stageTaken[s]) {
            stageTaken[s] = true;
            pass.textureStages.emplace_back((int)p, s);
            break;
          }
      }
      // GLSL wants #version ahead of everything but comments and white space, so it opens the
      // head. Every program declares all the uniforms, whether its body uses them or not.
      const std::string head = "#version 330 core\n" + uniforms;
      // An unnamed pass is called by its index, so the first pass of a technique "Glow" becomes
      // "Glow/0".
      pass.program.name = t->name + "/" + (pass.name.empty() ? std::to_string(i) : pass.name);
      // The program keeps a pointer into Data, so Data must stay at one address from here on.
      pass.program.block = &d->block;
      // The #define renames the body's main to z_main, which leaves the name main free for the
      // tail. The #line restarts numbering at the body's own line, so compile messages are not
      // counted from the generated head.
      pass.program.vertexSource = head + kVertexInputs + "#define main z_main\n#line " +
                                  std::to_string(pass.vertexLine) + "\n" + pass.vertexBody + kVertexTail;
      pass.program.fragmentSource = head + kPixelHead + "#define main z_main\n#line " +
                                    std::to_string(pass.pixelLine) + "\n" + pass.pixelBody + kPixelTail;
    }
  }
}

}  // namespace d3dx_effect

using namespace d3dx_effect;

namespace d3dx_effect {
namespace effect_cpp {

// Turns a handle back into its node, or into null when it is null, belongs to another effect or
// names another kind of node. The check reads the node itself, so a handle must not be used after
// its effect is gone.
template <class T>
T* As(const Data* d, D3DXHANDLE h, NodeKind kind) {
  Node* n = (Node*)h;
  if (!n || n->owner != d || n->kind != kind) return nullptr;
  return static_cast<T*>(n);
}

Param* ParamOf(const Data* d, D3DXHANDLE h) { return As<Param>(d, h, NODE_PARAM); }

// A parameter's values have two homes: the uniform block once Finish has given it an index, its
// own words otherwise. Go through this and WordCount rather than touching p->words.
uint32_t* Words(Data* d, Param* p) {
  if (p->uniform >= 0) return d->block.uniforms[(size_t)p->uniform].words.data();
  return p->words.data();
}
size_t WordCount(Data* d, Param* p) {
  return p->uniform >= 0 ? d->block.uniforms[(size_t)p->uniform].words.size() : p->words.size();
}
D3DXHANDLE H(const Node* n) { return (D3DXHANDLE)n; }

// Gives the literal of the assignment, or the first word of its parameter as raw bits. A float
// parameter holding 1.0 yields 0x3F800000, the form in which D3D9 takes float render states.
DWORD AssignValue(Data* d, const Assign& a) {
  if (a.param < 0) return a.value;
  Param& p = *d->params[(size_t)a.param];
  return Words(d, &p)[0];
}

}  // namespace effect_cpp
}  // namespace d3dx_effect

namespace d3dx_effect::effect_cpp {

// Every effect alive, in the order made (D3DX_PrepareEffects).
std::vector<ID3DXEffect*>& LiveEffects() {
  // Built on first use, so it exists even for an effect made during static initialization. The
  // pointers carry no reference; the constructor and destructor keep the list true.
  static std::vector<ID3DXEffect*> effects;
  return effects;
}

}  // namespace d3dx_effect::effect_cpp

using namespace d3dx_effect::effect_cpp;

ID3DXEffect::ID3DXEffect(IDirect3DDevice9* device, std::unique_ptr<Data> data)
    : m_device(device), m_data(std::move(data)) {
  if (m_device) m_device->AddRef();
  LiveEffects().push_back(this);
}

// The order matters. End needs the device and drops the texture references that Begin saved, the
// programs are released through the device, and the effect's own device reference goes last.
ID3DXEffect::~ID3DXEffect() {
  std::vector<ID3DXEffect*>& live = LiveEffects();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (m_data->begun) End();
  for (auto& t : m_data->techniques)
    for (auto& p : t->passes) D3D9_ReleaseProgram(m_device, &p->program);
  for (auto& p : m_data->params)
    if (p->texture) p->texture->Release();
  if (m_device) m_device->Release();
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE parent, const char* name) {
  if (!name) return nullptr;
  if (parent) return nullptr;  // no structures: only top-level parameters have names
  int i = m_data->FindParam(name);
  return i < 0 ? nullptr : H(m_data->params[(size_t)i].get());
}

D3DXHANDLE ID3DXEffect::GetParameter(D3DXHANDLE parent, UINT index) {
  if (parent || index >= m_data->params.size()) return nullptr;
  return H(m_data->params[index].get());
}

D3DXHANDLE ID3DXEffect::GetAnnotationByName(D3DXHANDLE object, const char* name) {
  Node* n = (Node*)object;
  if (!n || n->owner != m_data.get() || !name) return nullptr;
  // As is not used here because three kinds of node carry annotations. A node that is neither a
  // parameter nor a technique is taken to be a pass.
  const std::vector<std::unique_ptr<Param>>* list = n->kind == NODE_PARAM       ? &((Param*)n)->annotations
                                                    : n->kind == NODE_TECHNIQUE ? &((Technique*)n)->annotations
                                                                                : &((Pass*)n)->annotations;
  for (auto& a : *list)
    if (a->name == name) return H(a.get());
  return nullptr;
}

// The strings in desc point into the effect and are not copied, so they last no longer than it
// does.
HRESULT ID3DXEffect::GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || !desc) return D3DERR_INVALIDCALL;
  *desc = {p->name.c_str(), p->semantic.c_str(), p->type, p->rows, p->columns, p->elements,
           (UINT)p->annotations.size()};
  return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name) {
  if (!name) return nullptr;
  for (auto& t : m_data->techniques)
    if (t->name == name) return H(t.get());
  return nullptr;
}

D3DXHANDLE ID3DXEffect::GetTechnique(UINT index) {
  return index < m_data->techniques.size() ? H(m_data->techniques[index].get()) : nullptr;
}

D3DXHANDLE ID3DXEffect::GetPass(D3DXHANDLE technique, UINT index) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  return t && index < t->passes.size() ? H(t->passes[index].get()) : nullptr;
}

D3DXHANDLE ID3DXEffect::GetPassByName(D3DXHANDLE technique, const char* name) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  if (!t || !name) return nullptr;
  for (auto& p : t->passes)
    if (p->name == name) return H(p.get());
  return nullptr;
}

HRESULT ID3DXEffect::GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  if (!t || !desc) return D3DERR_INVALIDCALL;
  *desc = {t->name.c_str(), (UINT)t->passes.size(), (UINT)t->annotations.size()};
  return D3D_OK;
}

HRESULT ID3DXEffect::GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) {
  Pass* p = As<Pass>(m_data.get(), pass, NODE_PASS);
  if (!p || !desc) return D3DERR_INVALIDCALL;
  *desc = {p->name.c_str(), (UINT)p->annotations.size()};
  return D3D_OK;
}

// --- values ------------------------------------------------------------------

namespace d3dx_effect::effect_cpp {

// Writes count words of a numeric parameter, converting from floats or ints.
HRESULT Store(Data* d, D3DXHANDLE h, const void* src, size_t count, bool fromFloat, bool matrixOnly,
              bool transpose = false) {
  Param* p = ParamOf(d, h);
  if (!p || p->type == D3DXPT_STRING || D3DX_IsTextureType(p->type) || !src)
    return D3DERR_INVALIDCALL;
  // The matrix calls work in groups of 16 words, which only a 4x4 parameter, or an array of them,
  // is laid out for.
  if (matrixOnly && (p->rows != 4 || p->columns != 4)) return D3DERR_INVALIDCALL;
  // A source longer than the parameter is cut off, and a shorter one leaves the rest as it was:
  // SetFloat on a vec4 changes only x.
  size_t n = std::min(count, WordCount(d, p));
  uint32_t* w = Words(d, p);
  for (size_t i = 0; i < n; ++i) {
    // Swaps row and column inside each group of 16 words. Word 1 comes from source word 4, and
    // word 18, in the second matrix, from 16 + 2 * 4 + 0 = 24.
    size_t from = transpose ? (i / 16) * 16 + (i % 4) * 4 + (i % 16) / 4 : i;
    uint32_t v;
    if (fromFloat) {
      float f;
      // memcpy reads the bits without asking for alignment or breaking the aliasing rules,
      // whatever type the caller's pointer had.
      memcpy(&f, (const uint8_t*)src + from * 4, 4);
      // A float parameter takes the bits unchanged, a bool becomes 0 or 1, and an int is cut
      // toward zero, so -2.7 is stored as -2.
      if (p->type == D3DXPT_FLOAT) memcpy(&v, &f, 4);
      else v = p->type == D3DXPT_BOOL ? (f != 0.0f) : (uint32_t)(int32_t)f;
    } else {
      int32_t iv;
      memcpy(&iv, (const uint8_t*)src + from * 4, 4);
      if (p->type == D3DXPT_FLOAT) {
        float f = (float)iv;
        memcpy(&v, &f, 4);
      } else {
        v = p->type == D3DXPT_BOOL ? (iv != 0) : (uint32_t)iv;
      }
    }
    w[i] = v;
  }
  // Marks the shared block as changed. It goes up on every successful store, even when the values
  // are the same as before.
  ++d->block.version;
  return D3D_OK;
}

// The counterpart of Store, with one difference in length: all count words of dst are written, and
// those past the end of the parameter become 0.
HRESULT Load(Data* d, D3DXHANDLE h, void* dst, size_t count, bool toFloat, bool matrixOnly) {
  Param* p = ParamOf(d, h);
  if (!p || p->type == D3DXPT_STRING || D3DX_IsTextureType(p->type) || !dst)
    return D3DERR_INVALIDCALL;
  if (matrixOnly && (p->rows != 4 || p->columns != 4)) return D3DERR_INVALIDCALL;
  size_t n = WordCount(d, p);
  const uint32_t* w = Words(d, p);
  for (size_t i = 0; i < count; ++i) {
    uint32_t raw = i < n ? w[i] : 0;
    if (toFloat) {
      float f;
      if (p->type == D3DXPT_FLOAT) memcpy(&f, &raw, 4);
      else f = (float)(int32_t)raw;
      memcpy((uint8_t*)dst + i * 4, &f, 4);
    } else {
      int32_t iv;
      if (p->type == D3DXPT_FLOAT) {
        float f;
        memcpy(&f, &raw, 4);
        // Cuts toward zero, as Store does: 2.9 reads back as 2.
        iv = (int32_t)f;
      } else {
        iv = (int32_t)raw;
      }
      memcpy((uint8_t*)dst + i * 4, &iv, 4);
    }
  }
  return D3D_OK;
}

}  // namespace d3dx_effect::effect_cpp

HRESULT ID3DXEffect::SetBool(D3DXHANDLE h, BOOL v) {
  // Any nonzero BOOL becomes 1 before Store sees it, so a float parameter receives 1.0 and an int
  // parameter 1.
  int32_t i = v ? 1 : 0;
  return Store(m_data.get(), h, &i, 1, false, false);
}
HRESULT ID3DXEffect::GetBool(D3DXHANDLE h, BOOL* v) {
  Param* p = ParamOf(m_data.get(), h);
  // Reading is stricter than writing: SetBool can write to a float parameter, but a bool is not
  // read back from one.
  if (!p || (p->type != D3DXPT_BOOL && p->type != D3DXPT_INT) || !v) return D3DERR_INVALIDCALL;
  int32_t i = 0;
  // The result can be ignored, since the checks above already rule out each case in which Load
  // fails.
  Load(m_data.get(), h, &i, 1, false, false);
  *v = i != 0;
  return D3D_OK;
}
HRESULT ID3DXEffect::SetInt(D3DXHANDLE h, INT v) { return Store(m_data.get(), h, &v, 1, false, false); }
HRESULT ID3DXEffect::GetInt(D3DXHANDLE h, INT* v) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || (p->type != D3DXPT_BOOL && p->type != D3DXPT_INT)) return D3DERR_INVALIDCALL;
  // A null v is refused inside Load.
  return Load(m_data.get(), h, v, 1, false, false);
}
HRESULT ID3DXEffect::SetFloat(D3DXHANDLE h, float v) { return Store(m_data.get(), h, &v, 1, true, false); }
// Bool and int parameters are accepted too, and come back converted to float.
HRESULT ID3DXEffect::GetFloat(D3DXHANDLE h, float* v) { return Load(m_data.get(), h, v, 1, true, false); }
HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE h, const float* v, UINT count) {
  return Store(m_data.get(), h, v, count, true, false);
}
HRESULT ID3DXEffect::GetFloatArray(D3DXHANDLE h, float* v, UINT count) {
  return Load(m_data.get(), h, v, count, true, false);
}
// Takes as many components as the parameter has columns: a vec3 uses x, y and z and ignores w. For
// an array this sets the first element only.
HRESULT ID3DXEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || p->rows != 1) return D3DERR_INVALIDCALL;
  return Store(m_data.get(), h, v, p->columns, true, false);
}
HRESULT ID3DXEffect::GetVector(D3DXHANDLE h, D3DXVECTOR4* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = {};
  Param* p = ParamOf(m_data.get(), h);
  if (!p || p->rows != 1) return D3DERR_INVALIDCALL;
  return Load(m_data.get(), h, v, p->columns, true, false);
}
// The 16 floats are stored in the order they lie in memory; SetMatrixTranspose is the variant that
// swaps rows and columns.
HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE h, const D3DMATRIX* m) { return Store(m_data.get(), h, m, 16, true, true); }
HRESULT ID3DXEffect::GetMatrix(D3DXHANDLE h, D3DMATRIX* m) { return Load(m_data.get(), h, m, 16, true, true); }
HRESULT ID3DXEffect::SetMatrixTranspose(D3DXHANDLE h, const D3DMATRIX* m) {
  return Store(m_data.get(), h, m, 16, true, true, true);
}
HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE h, const D3DMATRIX* m, UINT count) {
  // The cast comes before the multiplication, so that where size_t is 64 bits a large count cannot
  // wrap in 32. Matrices beyond the array's end are dropped by Store.
  return Store(m_data.get(), h, m, (size_t)count * 16, true, true);
}
HRESULT ID3DXEffect::SetMatrixTransposeArray(D3DXHANDLE h, const D3DMATRIX* m, UINT count) {
  return Store(m_data.get(), h, m, (size_t)count * 16, true, true, true);
}

BOOL ID3DXEffect::IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) {
  const Data* d = m_data.get();
  const Param* p = ParamOf(d, parameter);
  if (!p) return 0;
  const Technique* only = technique ? As<Technique>(d, technique, NODE_TECHNIQUE) : nullptr;
  // A handle that is not a technique of this effect answers 0; it must not fall through to the
  // null case, which searches every technique.
  if (technique && !only) return 0;
  // Assignments and texture stages refer to parameters by index, so the handle is translated once
  // here.
  const int index = d->FindParam(p->name);
  for (const auto& t : d->techniques) {
    if (only && t.get() != only) continue;
    for (const auto& pass : t->passes) {
      for (const auto& ts : pass->textureStages)
        if (ts.first == index) return 1;
      for (const Assign& a : pass->assigns)
        if (a.param == index) return 1;
      // Textures are left out of the text search because Finish has already read the bodies for
      // them and recorded the outcome in textureStages.
      if (!D3DX_IsTextureType(p->type) && (UsesName(pass->vertexBody, p->name) || UsesName(pass->pixelBody, p->name)))
        return 1;
    }
  }
  return 0;
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || !D3DX_IsTextureType(p->type)) return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped. Setting the same texture again could
  // otherwise free it in between. The device sees the change only at the next BeginPass or
  // CommitChanges.
  if (texture) texture->AddRef();
  if (p->texture) p->texture->Release();
  p->texture = texture;
  return D3D_OK;
}

// A texture parameter that was never set, or was set to null, succeeds with a null result.
HRESULT ID3DXEffect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || !texture || !D3DX_IsTextureType(p->type)) return D3DERR_INVALIDCALL;
  *texture = p->texture;
  if (p->texture) p->texture->AddRef();
  return D3D_OK;
}

// The text still belongs to the effect: callers must neither free it nor keep it beyond the
// effect's life.
HRESULT ID3DXEffect::GetString(D3DXHANDLE h, const char** text) {
  Param* p = ParamOf(m_data.get(), h);
  if (!p || !text || p->type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
  *text = p->text.c_str();
  return D3D_OK;
}

// --- techniques and passes -----------------------------------------------------

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  // Refused between Begin and End, because the saved states and the open pass index both belong to
  // the current technique.
  if (!t || m_data->begun) return D3DERR_INVALIDCALL;
  m_data->current = t;
  return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique() { return H(m_data->current); }

HRESULT ID3DXEffect::ValidateTechnique(D3DXHANDLE technique) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  if (!t || !m_device) return D3DERR_INVALIDCALL;
  for (auto& p : t->passes)
    if (!p->vertexBody.empty() && !D3D9_CheckProgram(m_device, &p->program)) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT ID3DXEffect::ReleaseTechniquePrograms(D3DXHANDLE technique) {
  Technique* t = As<Technique>(m_data.get(), technique, NODE_TECHNIQUE);
  // Between Begin and End one of these programs may be the one set on the device.
  if (!t || !m_device || m_data->begun) return D3DERR_INVALIDCALL;
  if (!D3D9_ProgramsComeBackWithoutCompiling(m_device)) return D3D_OK;
  for (auto& p : t->passes) D3D9_ReleaseProgram(m_device, &p->program);
  return D3D_OK;
}

HRESULT ID3DXEffect::Begin(UINT* passes, DWORD flags) {
  Data& d = *m_data;
  // A technique must have been chosen and no Begin may be open; calls do not nest, since there is
  // a single list of saved states.
  if (!d.current || d.begun || !m_device) return D3DERR_INVALIDCALL;
  d.begun = true;
  // -1 stands for "no pass open"; BeginPass, CommitChanges and EndPass all test for it.
  d.pass = -1;
  d.saveState = !(flags & D3DXFX_DONOTSAVESTATE);
  d.saved.clear();
  // Reads the states of all passes now, before the first pass changes any. With
  // D3DXFX_DONOTSAVESTATE the list stays empty and End restores nothing.
  if (d.saveState) {
    for (auto& p : d.current->passes)
      for (const Assign& a : p->assigns) {
        bool known = false;
        // Two passes that set the same state share one entry. The stage is part of the key, so one
        // sampler state on stages 0 and 1 makes two.
        for (const Saved& s : d.saved) known |= s.kind == a.kind && s.state == a.state && s.stage == a.stage;
        if (known) continue;
        Saved s{a.kind, a.state, a.stage, 0, nullptr};
        if (a.kind == Assign::RENDER) m_device->GetRenderState((D3DRENDERSTATETYPE)a.state, &s.value);
        else if (a.kind == Assign::SAMPLER) m_device->GetSamplerState(a.stage, (D3DSAMPLERSTATETYPE)a.state, &s.value);
        else m_device->GetTexture(a.stage, &s.texture);  // holds a reference until End
        d.saved.push_back(s);
      }
  }
  if (passes) *passes = (UINT)d.current->passes.size();
  return D3D_OK;
}

namespace d3dx_effect::effect_cpp {

void ApplyStates(IDirect3DDevice9* device, Data* d, const Pass& pass, bool paramsOnly) {
  for (const Assign& a : pass.assigns) {
    // CommitChanges passes paramsOnly: literal values were set by BeginPass and cannot have
    // changed, so only those read from parameters are sent again.
    if (paramsOnly && a.param < 0) continue;
    if (a.kind == Assign::RENDER) {
      device->SetRenderState((D3DRENDERSTATETYPE)a.state, AssignValue(d, a));
    } else if (a.kind == Assign::SAMPLER) {
      device->SetSamplerState(a.stage, (D3DSAMPLERSTATETYPE)a.state, AssignValue(d, a));
    }
  }
  bool changed = false;
  // Runs in both modes, because SetTexture only stores the pointer and this is where it reaches
  // the device.
  for (const auto& [param, stage] : pass.textureStages) {
    Param& p = *d->params[(size_t)param];
    device->SetTexture(stage, p.texture);
    // A sampler uniform's word holds the stage to read from. The block is shared by all passes, so
    // a texture on stage 0 in one pass and 2 in the next has its word rewritten on the way. The
    // version moves only if a word really changed.
    uint32_t& w = d->block.uniforms[(size_t)p.uniform].words[0];
    if (w != stage) {
      w = stage;
      changed = true;
    }
  }
  if (changed) ++d->block.version;
}

}  // namespace d3dx_effect::effect_cpp

HRESULT ID3DXEffect::BeginPass(UINT index) {
  Data& d = *m_data;
  // The previous pass must have been closed with EndPass before another can open.
  if (!d.begun || d.pass >= 0 || index >= d.current->passes.size()) return D3DERR_INVALIDCALL;
  Pass& pass = *d.current->passes[index];
  d.pass = (int)index;
  ApplyStates(m_device, &d, pass, false);
  if (pass.vertexBody.empty()) {
    // EndPass leaves its program on the device, so a pass without GLSL has to clear it or it would
    // draw with the previous pass's program.
    D3D9_SetProgram(m_device, nullptr);
  } else {
    D3D9_BuildProgram(m_device, &pass.program);  // a failed program draws nothing
    D3D9_SetProgram(m_device, &pass.program);
  }
  return D3D_OK;
}

// Needed after changing a texture, or a parameter that a state reads, inside an open pass. Plain
// uniform values are already in the block, written there by Store.
HRESULT ID3DXEffect::CommitChanges() {
  Data& d = *m_data;
  if (d.pass < 0) return D3DERR_INVALIDCALL;
  ApplyStates(m_device, &d, *d.current->passes[(size_t)d.pass], true);
  return D3D_OK;
}

// Only closes the pass. Its states and program stay on the device until the next BeginPass or End.
HRESULT ID3DXEffect::EndPass() {
  if (m_data->pass < 0) return D3DERR_INVALIDCALL;
  m_data->pass = -1;
  return D3D_OK;
}

HRESULT ID3DXEffect::End() {
  Data& d = *m_data;
  if (!d.begun) return D3DERR_INVALIDCALL;
  // An open pass is closed along with the effect, so the destructor can call End at any point
  // after Begin.
  d.begun = false;
  d.pass = -1;
  D3D9_SetProgram(m_device, nullptr);
  for (const Saved& s : d.saved) {
    if (s.kind == Assign::RENDER) m_device->SetRenderState((D3DRENDERSTATETYPE)s.state, s.value);
    else if (s.kind == Assign::SAMPLER) m_device->SetSamplerState(s.stage, (D3DSAMPLERSTATETYPE)s.state, s.value);
    else {
      // Binds the saved texture again before giving up the reference Begin took, so it cannot be
      // freed before it is back on its stage. A null entry empties the stage.
      m_device->SetTexture(s.stage, s.texture);
      if (s.texture) s.texture->Release();
    }
  }
  d.saved.clear();
  return D3D_OK;
}

HRESULT ID3DXEffect::OnLostDevice() {
  // The programs survive: the GL context is never lost. Nothing is held in
  // the default pool.
  return D3D_OK;
}

HRESULT ID3DXEffect::OnResetDevice() { return D3D_OK; }

// --- creation -------------------------------------------------------------------

bool D3DX_CheckEffectText(const void* data, UINT size, const D3DXMACRO* macros, ID3DXInclude* include,
                          std::string* errors) {
  Data d;
  std::string error;
  bool ok = Parse(data, size, macros, include, &d, &error);
  // Finish needs no device: it only assembles the GLSL text. Errors inside the shader bodies
  // therefore do not show up here.
  if (ok) Finish(&d);
  if (errors) *errors = error;
  return ok;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* macros,
                         ID3DXInclude* include, DWORD, void*, ID3DXEffect** effect, ID3DXBuffer** errors) {
  // Both outputs are cleared before anything can fail, so a caller never finds a stale pointer in
  // them after an error.
  if (errors) *errors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (!device || !data) return D3DERR_INVALIDCALL;
  // Held on the heap because the programs point into its block: handing the unique_ptr to the
  // effect leaves the address unchanged.
  auto d = std::make_unique<Data>();
  std::string error;
  if (!Parse(data, size, macros, include, d.get(), &error)) {
    if (errors) *errors = new ID3DXBuffer(error);
    return D3DXERR_INVALIDDATA;
  }
  Finish(d.get());
  *effect = new ID3DXEffect(device, std::move(d));
  return D3D_OK;
}

int D3DX_PrepareEffects(IDirect3DDevice9* device) {
  if (!device) return 0;
  IDirect3DSurface9 *back = nullptr, *oldTarget = nullptr, *oldDepth = nullptr, *target = nullptr, *depth = nullptr;
  D3DSURFACE_DESC desc{};
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return 0;
  back->GetDesc(&desc);
  back->Release();
  // The depth surface's format is the scene's.
  D3DFORMAT depthFormat = D3DFMT_D24S8;
  if (SUCCEEDED(device->GetDepthStencilSurface(&oldDepth)) && oldDepth) {
    D3DSURFACE_DESC depthDesc{};
    if (SUCCEEDED(oldDepth->GetDesc(&depthDesc))) depthFormat = depthDesc.Format;
    // This reference served only to read the format; the surface is fetched again below, once the
    // new surfaces exist.
    oldDepth->Release();
    oldDepth = nullptr;
  }
  constexpr UINT kSide = 8;
  if (FAILED(device->CreateRenderTarget(kSide, kSide, desc.Format, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr)) ||
      FAILED(device->CreateDepthStencilSurface(kSide, kSide, depthFormat, D3DMULTISAMPLE_NONE, 0, 1, &depth,
                                               nullptr))) {
    // The depth surface may be the one that failed, in which case the target already exists and
    // has to go.
    if (target) target->Release();
    return 0;
  }
  D3DVIEWPORT9 viewport{};
  DWORD fvf = 0;
  UINT offset = 0, stride = 0;
  IDirect3DVertexBuffer9* stream = nullptr;
  // Saved before the targets change, because SetRenderTarget resets the viewport to the size of
  // the new target.
  device->GetViewport(&viewport);
  device->GetRenderTarget(0, &oldTarget);
  device->GetDepthStencilSurface(&oldDepth);
  device->GetFVF(&fvf);
  // Stream 0 is saved because DrawPrimitiveUP leaves it unset.
  device->GetStreamSource(0, &stream, &offset, &stride);
  D3D9Program* const oldProgram = D3D9_GetProgram(device);
  device->SetRenderTarget(0, target);
  device->SetDepthStencilSurface(depth);
  // A triangle inside the target, with every input an effect reads.
  struct Vertex {
    // The field order has to match the FVF set before the draw: position 12 bytes, normal 12,
    // diffuse 4 and two texture coordinate pairs 16, together 44.
    float x, y, z, nx, ny, nz;
    DWORD diffuse;
    float u0, v0, u1, v1;
  };
  const Vertex triangle[3] = {{-0.5f, -0.5f, 0.5f, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0},
                              {0.5f, -0.5f, 0.5f, 0, 0, 1, 0xFFFFFFFF, 1, 0, 1, 0},
                              {0.0f, 0.5f, 0.5f, 0, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1}};
  int drawn = 0;
  // Walks a copy, so a change to the registry during the loop would not invalidate the iteration.
  const std::vector<ID3DXEffect*> live = LiveEffects();
  for (ID3DXEffect* effect : live) {
    Data& d = *effect->m_data;
    // An effect between Begin and End is passed over: switching its technique would upset the pass
    // its owner has open.
    if (effect->m_device != device || d.begun) continue;
    Technique* const current = d.current;
    for (auto& t : d.techniques) {
      bool builds = true;
      // Stops building at the first pass that fails, and the whole technique is then left undrawn.
      for (auto& p : t->passes) builds = builds && (p->vertexBody.empty() || D3D9_BuildProgram(device, &p->program));
      if (!builds) continue;
      d.current = t.get();
      UINT passes = 0;
      // Flags of 0 make Begin save the states, so End undoes this technique before the next one
      // starts.
      if (FAILED(effect->Begin(&passes, 0))) continue;
      for (UINT i = 0; i < passes; ++i) {
        if (FAILED(effect->BeginPass(i))) continue;
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        if (SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)))) ++drawn;
        effect->EndPass();
      }
      effect->End();
    }
    d.current = current;
  }
  // Each End has cleared the program, so the one in use before has to be set again.
  D3D9_SetProgram(device, oldProgram);
  device->SetFVF(fvf);
  device->SetStreamSource(0, stream, offset, stride);
  if (stream) stream->Release();
  device->SetRenderTarget(0, oldTarget);
  device->SetDepthStencilSurface(oldDepth);
  // Comes after SetRenderTarget, which would otherwise overwrite it with the full size of the old
  // target.
  device->SetViewport(&viewport);
  // The Get calls added references to the old surfaces; they are dropped only now that the device
  // holds the surfaces again.
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  target->Release();
  depth->Release();
  return drawn;
}
