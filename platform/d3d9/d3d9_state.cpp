// State calls and state blocks. A state set to the value it already has is
// filtered out before it reaches the backend (unless filtering is off).
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"

namespace {

// Maps a transform state to its slot in the snapshot, or -1 for one that is not kept, which makes
// SetTransform and GetTransform fail. The table in IDirect3DStateBlock9::Apply is the reverse
// mapping.
int TransformIndex(D3DTRANSFORMSTATETYPE t) {
  if (t == D3DTS_VIEW) return D3D9_TRANSFORM_VIEW;
  if (t == D3DTS_PROJECTION) return D3D9_TRANSFORM_PROJECTION;
  if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return D3D9_TRANSFORM_TEXTURE0 + (int)(t - D3DTS_TEXTURE0);
  if (t == D3DTS_WORLD) return D3D9_TRANSFORM_WORLD;
  return -1;
}

// While a state block records, the device notes which states were touched.
struct StateMask {
  // All members are bools, which lets the state block code set or clear the whole mask with
  // memset.
  bool renderStates[D3D9_RENDERSTATE_COUNT];
  bool stageStates[D3D9_STAGE_COUNT][D3D9_STAGESTATE_COUNT];
  bool samplerStates[D3D9_SAMPLER_COUNT][D3D9_SAMPLERSTATE_COUNT];
  bool textures[D3D9_SAMPLER_COUNT];
  bool transforms[D3D9_TRANSFORM_COUNT];
  bool viewport, material, fvf, stream, indices, scissor;
  // One flag covers both the light's data and its on/off switch.
  bool lights[D3D9_LIGHT_COUNT];
};

}  // namespace

namespace {
// Masks live beside their state block; the snapshot holds the values.
std::unique_ptr<StateMask>& BlockMask(IDirect3DStateBlock9* b);
}  // namespace

// Every change that reaches the device passes through here, so stateCalls leaves out both filtered
// and recorded calls.
static void D3D9NoteChange(IDirect3DDevice9* d, DWORD dirty) {
  d->m_state->Touch(dirty);
  ++d->m_recording->stateCalls;
}

// Sorts render states by what has to be redone. Those that change the shape of the fixed-function
// program dirty the program, and those that only feed it a number dirty the uniforms:
// D3DRS_FOGENABLE is in the first group, D3DRS_FOGCOLOR in the second. Whatever is not listed
// counts as raster state.
DWORD D3D9_RenderStateDirty(DWORD state) {
  switch (state) {
    case D3DRS_LIGHTING: case D3DRS_SPECULARENABLE: case D3DRS_COLORVERTEX: case D3DRS_NORMALIZENORMALS:
    case D3DRS_LOCALVIEWER: case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE: case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE: case D3DRS_FOGVERTEXMODE: case D3DRS_RANGEFOGENABLE: case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC: case D3DRS_POINTSPRITEENABLE: case D3DRS_POINTSCALEENABLE:
      return D3D9_DIRTY_PROGRAM;
    case D3DRS_AMBIENT: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY: case D3DRS_FOGCOLOR:
    case D3DRS_TEXTUREFACTOR: case D3DRS_ALPHAREF: case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX: case D3DRS_POINTSCALE_A: case D3DRS_POINTSCALE_B: case D3DRS_POINTSCALE_C:
      return D3D9_DIRTY_UNIFORM;
    default:
      return D3D9_DIRTY_RASTER;
  }
}

// Sets the pattern for the setters here: check the arguments, then write either to the block being
// recorded or to the device, never both.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= D3D9_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
  // During recording the value goes in unfiltered, since a block has to set the state even if the
  // device happens to hold that value now.
  if (m_recordingBlock) {
    m_recordingBlock->m_state->renderStates[state] = value;
    BlockMask(m_recordingBlock)->renderStates[state] = true;
    return D3D_OK;
  }
  DWORD& slot = m_state->s.renderStates[state];
  if (m_filterRedundantStates && slot == value) return D3D_OK;
  slot = value;
  D3D9NoteChange(this, D3D9_RenderStateDirty(state));
  return D3D_OK;
}

// Reads the device's own state, so a value set while a block records does not show up here.
HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3D9_RENDERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_state->s.renderStates[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= D3D9_STAGE_COUNT || type >= D3D9_STAGESTATE_COUNT) return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->stageStates[stage][type] = value;
    BlockMask(m_recordingBlock)->stageStates[stage][type] = true;
    return D3D_OK;
  }
  DWORD& slot = m_state->s.stageStates[stage][type];
  if (m_filterRedundantStates && slot == value) return D3D_OK;
  slot = value;
  // The stage constant is only a number passed to the program; the other stage states can change
  // the program itself.
  D3D9NoteChange(this, type == D3DTSS_CONSTANT ? D3D9_DIRTY_UNIFORM : D3D9_DIRTY_PROGRAM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= D3D9_STAGE_COUNT || type >= D3D9_STAGESTATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_state->s.stageStates[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= D3D9_SAMPLER_COUNT || type >= D3D9_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->samplerStates[sampler][type] = value;
    BlockMask(m_recordingBlock)->samplerStates[sampler][type] = true;
    return D3D_OK;
  }
  DWORD& slot = m_state->s.samplerStates[sampler][type];
  if (m_filterRedundantStates && slot == value) return D3D_OK;
  slot = value;
  D3D9NoteChange(this, D3D9_DIRTY_TEXTURE);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= D3D9_SAMPLER_COUNT || type >= D3D9_SAMPLERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_state->s.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= D3D9_SAMPLER_COUNT) return D3DERR_INVALIDCALL;
  // Textures in the system and scratch pools cannot be bound. Null is allowed and unbinds the
  // stage.
  if (texture && (texture->m_pool == D3DPOOL_SYSTEMMEM || texture->m_pool == D3DPOOL_SCRATCH))
    return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->textures[stage] = texture;
    BlockMask(m_recordingBlock)->textures[stage] = true;
    return D3D_OK;
  }
  if (m_filterRedundantStates && m_state->s.textures[stage] == texture) return D3D_OK;
  // The pointer is stored without an AddRef. That is why a texture's destructor has to have itself
  // forgotten, while GetTexture counts a reference for its caller.
  m_state->s.textures[stage] = texture;
  D3D9NoteChange(this, D3D9_DIRTY_TEXTURE | D3D9_DIRTY_PROGRAM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= D3D9_SAMPLER_COUNT || !texture) return D3DERR_INVALIDCALL;
  *texture = m_state->s.textures[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->transforms[i] = *matrix;
    BlockMask(m_recordingBlock)->transforms[i] = true;
    return D3D_OK;
  }
  // Compares bits, not numbers: 0.0 and -0.0 count as different, which costs an extra update but
  // never loses a change.
  if (m_filterRedundantStates && memcmp(&m_state->s.transforms[i], matrix, sizeof(D3DMATRIX)) == 0) return D3D_OK;
  m_state->s.transforms[i] = *matrix;
  D3D9NoteChange(this, D3D9_DIRTY_UNIFORM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int i = TransformIndex(state);
  if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
  *matrix = m_state->s.transforms[i];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* rt = m_state->renderTargets[0];
  // Added in 64 bits so that a huge X cannot wrap: 0xFFFFFFFF + 2 would be 1 in 32 bits and pass.
  // The check uses the device's current render target even while a block records.
  if (rt && ((uint64_t)v->X + v->Width > rt->m_width || (uint64_t)v->Y + v->Height > rt->m_height))
    return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->viewport = *v;
    BlockMask(m_recordingBlock)->viewport = true;
    return D3D_OK;
  }
  // Viewports are stored and marked dirty each time, without the filter the other states have.
  m_state->s.viewport = *v;
  D3D9NoteChange(this, D3D9_DIRTY_RASTER | D3D9_DIRTY_UNIFORM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = m_state->s.viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->material = *m;
    BlockMask(m_recordingBlock)->material = true;
    return D3D_OK;
  }
  if (m_filterRedundantStates && memcmp(&m_state->s.material, m, sizeof(*m)) == 0) return D3D_OK;
  m_state->s.material = *m;
  D3D9NoteChange(this, D3D9_DIRTY_UNIFORM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = m_state->s.material;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (index >= D3D9_LIGHT_COUNT || !light) return D3DERR_INVALIDCALL;
  // The type is checked before anything is stored, so a refused light leaves the old one in place.
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  D3D9StateSnapshot& target = m_recordingBlock ? *m_recordingBlock->m_state : m_state->s;
  target.lights[index] = *light;
  // Lights are not filtered. The program is marked as well as the uniforms, because a new light
  // may differ in type.
  if (m_recordingBlock) BlockMask(m_recordingBlock)->lights[index] = true;
  else D3D9NoteChange(this, D3D9_DIRTY_UNIFORM | D3D9_DIRTY_PROGRAM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
  if (index >= D3D9_LIGHT_COUNT || !light) return D3DERR_INVALIDCALL;
  *light = m_state->s.lights[index];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
  if (index >= D3D9_LIGHT_COUNT) return D3DERR_INVALIDCALL;
  D3D9StateSnapshot& target = m_recordingBlock ? *m_recordingBlock->m_state : m_state->s;
  target.lightEnabled[index] = enable ? 1 : 0;
  // This marks the light as a whole, so Capture and Apply then handle its data together with the
  // switch.
  if (m_recordingBlock) BlockMask(m_recordingBlock)->lights[index] = true;
  else D3D9NoteChange(this, D3D9_DIRTY_PROGRAM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) {
  if (index >= D3D9_LIGHT_COUNT || !enable) return D3DERR_INVALIDCALL;
  *enable = m_state->s.lightEnabled[index];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  if (m_recordingBlock) {
    m_recordingBlock->m_state->scissor = *r;
    BlockMask(m_recordingBlock)->scissor = true;
    return D3D_OK;
  }
  m_state->s.scissor = *r;
  D3D9NoteChange(this, D3D9_DIRTY_RASTER);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  *r = m_state->s.scissor;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  if (m_recordingBlock) {
    m_recordingBlock->m_state->fvf = fvf;
    BlockMask(m_recordingBlock)->fvf = true;
    return D3D_OK;
  }
  if (m_filterRedundantStates && m_state->s.fvf == fvf) return D3D_OK;
  m_state->s.fvf = fvf;
  D3D9NoteChange(this, D3D9_DIRTY_PROGRAM);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = m_state->s.fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  // Only stream 0 exists. An offset equal to the buffer length is still accepted, and a null
  // buffer unbinds the stream.
  if (stream != 0 || (buffer && offset > buffer->Length())) return D3DERR_INVALIDCALL;
  D3D9StateSnapshot& target = m_recordingBlock ? *m_recordingBlock->m_state : m_state->s;
  target.stream = buffer;
  target.streamOffset = offset;
  target.streamStride = stride;
  if (m_recordingBlock) BlockMask(m_recordingBlock)->stream = true;
  else D3D9NoteChange(this, 0);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
  if (stream != 0 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  *buffer = m_state->s.stream;
  if (*buffer) (*buffer)->AddRef();
  *offset = m_state->s.streamOffset;
  *stride = m_state->s.streamStride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
  D3D9StateSnapshot& target = m_recordingBlock ? *m_recordingBlock->m_state : m_state->s;
  target.indices = buffer;
  if (m_recordingBlock) BlockMask(m_recordingBlock)->indices = true;
  else D3D9NoteChange(this, 0);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = m_state->s.indices;
  if (*buffer) (*buffer)->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State blocks

namespace {
// Keeps the mask of each living state block, found by the block's address.
struct BlockRegistry {
  std::vector<std::pair<IDirect3DStateBlock9*, std::unique_ptr<StateMask>>> masks;
};
BlockRegistry& Registry() {
  static BlockRegistry r;
  return r;
}
// Returns the block's mask and adds an empty one if there is none. The reference points into a
// vector that a later insertion may move, so callers follow it to the StateMask at once; the mask
// itself stays where it is on the heap.
std::unique_ptr<StateMask>& BlockMask(IDirect3DStateBlock9* b) {
  for (auto& [block, mask] : Registry().masks)
    if (block == b) return mask;
  Registry().masks.emplace_back(b, std::make_unique<StateMask>());
  return Registry().masks.back().second;
}

// Writes 1 into every byte, which makes every bool true.
void MaskAll(StateMask& m) { memset(&m, 1, sizeof(m)); }
}  // namespace

// Starts from a full copy of the device's state; the mask then decides which parts Capture and
// Apply touch. Type 0, used by BeginStateBlock, leaves the mask empty for the setters to fill.
IDirect3DStateBlock9::IDirect3DStateBlock9(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type)
    : m_device(device), m_state(new D3D9StateSnapshot(device->m_state->s)) {
  StateMask& m = *BlockMask(this);
  memset(&m, 0, sizeof(m));
  if (type == D3DSBT_ALL) MaskAll(m);
  if (type == D3DSBT_PIXELSTATE || type == D3DSBT_VERTEXSTATE) {
    // Both partial kinds take the states their side of the pipeline reads.
    for (DWORD i = 0; i < D3D9_RENDERSTATE_COUNT; ++i) m.renderStates[i] = true;
    if (type == D3DSBT_PIXELSTATE) {
      memset(m.stageStates, 1, sizeof(m.stageStates));
      memset(m.samplerStates, 1, sizeof(m.samplerStates));
    } else {
      m.fvf = true;
      memset(m.lights, 1, sizeof(m.lights));
    }
  }
  m_device->AddRef();
}

IDirect3DStateBlock9::~IDirect3DStateBlock9() {
  // The mask has to go with the block, or D3D9_ForgetInBlocks would follow a pointer to a deleted
  // block.
  auto& masks = Registry().masks;
  for (size_t i = 0; i < masks.size(); ++i)
    if (masks[i].first == this) {
      masks.erase(masks.begin() + (long)i);
      break;
    }
  // Last, because it may destroy the device.
  m_device->Release();
}

// Refreshes the stored values from the device for the masked states only. The mask stays as it
// was, so a recorded block keeps covering the states set during its recording.
HRESULT IDirect3DStateBlock9::Capture() {
  const StateMask& m = *BlockMask(this);
  const D3D9StateSnapshot& src = m_device->m_state->s;
  D3D9StateSnapshot& dst = *m_state;
  for (DWORD i = 0; i < D3D9_RENDERSTATE_COUNT; ++i)
    if (m.renderStates[i]) dst.renderStates[i] = src.renderStates[i];
  for (DWORD s = 0; s < D3D9_STAGE_COUNT; ++s)
    for (DWORD i = 0; i < D3D9_STAGESTATE_COUNT; ++i)
      if (m.stageStates[s][i]) dst.stageStates[s][i] = src.stageStates[s][i];
  for (DWORD s = 0; s < D3D9_SAMPLER_COUNT; ++s) {
    for (DWORD i = 0; i < D3D9_SAMPLERSTATE_COUNT; ++i)
      if (m.samplerStates[s][i]) dst.samplerStates[s][i] = src.samplerStates[s][i];
    if (m.textures[s]) dst.textures[s] = src.textures[s];
  }
  for (DWORD i = 0; i < D3D9_TRANSFORM_COUNT; ++i)
    if (m.transforms[i]) dst.transforms[i] = src.transforms[i];
  for (DWORD i = 0; i < D3D9_LIGHT_COUNT; ++i)
    if (m.lights[i]) {
      dst.lights[i] = src.lights[i];
      dst.lightEnabled[i] = src.lightEnabled[i];
    }
  if (m.viewport) dst.viewport = src.viewport;
  if (m.material) dst.material = src.material;
  if (m.fvf) dst.fvf = src.fvf;
  if (m.stream) {
    dst.stream = src.stream;
    dst.streamOffset = src.streamOffset;
    dst.streamStride = src.streamStride;
  }
  if (m.indices) dst.indices = src.indices;
  if (m.scissor) dst.scissor = src.scissor;
  return D3D_OK;
}

// Goes through the device's public setters, so values are checked, filtered and marked dirty as
// usual. While another block records, they land in that block instead of the device. Results of
// the setters are ignored, so a viewport that no longer fits the render target is skipped and the
// rest still applies.
HRESULT IDirect3DStateBlock9::Apply() {
  const StateMask& m = *BlockMask(this);
  const D3D9StateSnapshot& src = *m_state;
  IDirect3DDevice9* d = m_device;
  for (DWORD i = 0; i < D3D9_RENDERSTATE_COUNT; ++i)
    if (m.renderStates[i]) d->SetRenderState((D3DRENDERSTATETYPE)i, src.renderStates[i]);
  for (DWORD s = 0; s < D3D9_STAGE_COUNT; ++s)
    for (DWORD i = 0; i < D3D9_STAGESTATE_COUNT; ++i)
      if (m.stageStates[s][i]) d->SetTextureStageState(s, (D3DTEXTURESTAGESTATETYPE)i, src.stageStates[s][i]);
  for (DWORD s = 0; s < D3D9_SAMPLER_COUNT; ++s) {
    for (DWORD i = 0; i < D3D9_SAMPLERSTATE_COUNT; ++i)
      if (m.samplerStates[s][i]) d->SetSamplerState(s, (D3DSAMPLERSTATETYPE)i, src.samplerStates[s][i]);
    if (m.textures[s]) d->SetTexture(s, src.textures[s]);
  }
  // Listed in slot order, the reverse of TransformIndex: view, projection, the eight texture
  // matrices (16 is D3DTS_TEXTURE0) and world. A change to the slots has to be made in both
  // places.
  static const D3DTRANSFORMSTATETYPE kTransforms[D3D9_TRANSFORM_COUNT] = {
      D3DTS_VIEW, D3DTS_PROJECTION, (D3DTRANSFORMSTATETYPE)16, (D3DTRANSFORMSTATETYPE)17,
      (D3DTRANSFORMSTATETYPE)18, (D3DTRANSFORMSTATETYPE)19, (D3DTRANSFORMSTATETYPE)20, (D3DTRANSFORMSTATETYPE)21,
      (D3DTRANSFORMSTATETYPE)22, (D3DTRANSFORMSTATETYPE)23, D3DTS_WORLD};
  for (DWORD i = 0; i < D3D9_TRANSFORM_COUNT; ++i)
    if (m.transforms[i]) d->SetTransform(kTransforms[i], &src.transforms[i]);
  for (DWORD i = 0; i < D3D9_LIGHT_COUNT; ++i)
    if (m.lights[i]) {
      d->SetLight(i, &src.lights[i]);
      d->LightEnable(i, src.lightEnabled[i]);
    }
  if (m.viewport) d->SetViewport(&src.viewport);
  if (m.material) d->SetMaterial(&src.material);
  if (m.fvf) d->SetFVF(src.fvf);
  if (m.stream) d->SetStreamSource(0, src.stream, src.streamOffset, src.streamStride);
  if (m.indices) d->SetIndices(src.indices);
  if (m.scissor) d->SetScissorRect(&src.scissor);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
  // Refused while a block records, as is a second BeginStateBlock.
  if (!block || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE || m_recordingBlock) return D3DERR_INVALIDCALL;
  *block = new IDirect3DStateBlock9(this, type);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginStateBlock() {
  if (m_recordingBlock) return D3DERR_INVALIDCALL;
  // From here until EndStateBlock the setters write into this block and leave the device as it is.
  m_recordingBlock = new IDirect3DStateBlock9(this, (D3DSTATEBLOCKTYPE)0);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** block) {
  if (!block || !m_recordingBlock) return D3DERR_INVALIDCALL;
  *block = m_recordingBlock;
  // Ends the recording and hands the block to the caller without another AddRef; the device keeps
  // no pointer to it.
  m_recordingBlock = nullptr;
  return D3D_OK;
}

// Objects that go away leave every state block too.
void D3D9_ForgetInBlocks(const void* object) {
  // Blocks store plain pointers, so an object being destroyed is cleared from all of them,
  // including one still recording. The mask is left alone: applying such a block later binds null
  // in its place.
  for (auto& [block, mask] : Registry().masks) {
    D3D9StateSnapshot& s = *block->m_state;
    for (auto& t : s.textures)
      if (t == object) t = nullptr;
    if (s.stream == object) s.stream = nullptr;
    if (s.indices == object) s.indices = nullptr;
  }
}
