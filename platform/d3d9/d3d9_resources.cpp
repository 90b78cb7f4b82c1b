// Reference counting, resources, surfaces, textures, buffers and queries.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"

// Keeps the bytes behind surfaces, textures and buffers and hands them to the device's backend
// when a caller unlocks after writing. A 2D or cube texture owns one surface per face and level;
// its lock calls go through to those surfaces, which pass their reference counting up to the
// texture. A system copy may be freed once the backend has the data, and m_memoryStale then tells
// the next lock to download first. Destructors still call into the device, so it has to outlive
// these objects.
ULONG D3D9Object::AddRef() {
  if (m_container) return m_container->AddRef();
  return ++m_refs;
}

// With a container set, the count that drops is the container's, so releasing the last held level
// can destroy the whole texture. The object's own count is used only when m_container is null.
ULONG D3D9Object::Release() {
  if (m_container) return m_container->Release();
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

bool D3D9_IsCompressedFormat(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

bool D3D9_IsDepthFormat(D3DFORMAT f) {
  return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 ||
         f == D3DFMT_D32;
}

// Returns 0 for a format not listed, which ReadsBackExactly uses as its test for an unknown one.
// For DXT formats the figure is an average over a 4x4 block: DXT1 stores 16 texels in 8 bytes, so
// 4 bits each, and the others use 16 bytes, so 8 bits each.
UINT D3D9_FormatBitsPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8: case D3DFMT_L8: return 8;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8L8: case D3DFMT_V8U8:
    case D3DFMT_D16: case D3DFMT_D16_LOCKABLE: case D3DFMT_R16F: case D3DFMT_INDEX16:
      return 16;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8: case D3DFMT_G16R16:
    case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_D32: case D3DFMT_G16R16F: case D3DFMT_R32F:
    case D3DFMT_INDEX32:
      return 32;
    case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: return 64;
    case D3DFMT_A32B32G32R32F: return 128;
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return 8;
    default: return 0;
  }
}

// Adds up the bytes of one vertex from its FVF code. D3DFVF_XYZ with a normal and one default
// texture coordinate set gives 12 + 12 + 8 = 32.
UINT D3D9_FVFSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: case D3DFVF_XYZW: size = 16; break;
    // Each blend weight adds 4 bytes to the 12 of the position, so XYZB3 comes to 12 + 3 * 4 = 24.
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: break;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  // The count field can hold more than 8, but the size codes below take two bits per set from bit
  // 16 up, so only 8 sets fit in the 32 bits. The cap also keeps the shift at 30 or less.
  UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < sets; ++i) {
    // Indexed by the two-bit FVF code, which does not run in size order: 0 is two floats, 1 three,
    // 2 four and 3 a single float.
    static const UINT kCoordBytes[4] = {8, 12, 16, 4};
    size += kCoordBytes[(fvf >> (16 + i * 2)) & 3];
  }
  return size;
}

// Turns a primitive count into a vertex count: 10 triangles need 30 vertices as a list but 12 as a
// strip or fan. Zero is handled first, as the strip formulas would give 1 or 2 for it.
UINT D3D9_VertexCountOf(D3DPRIMITIVETYPE type, UINT n) {
  if (n == 0) return 0;
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
  }
}

RECT D3D9_FullRect(const IDirect3DSurface9* s) { return RECT{0, 0, (LONG)s->m_width, (LONG)s->m_height}; }

// ---------------------------------------------------------------------------

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage)
    : m_device(device), m_pool(pool), m_usage(usage) {}

IDirect3DResource9::~IDirect3DResource9() = default;

// The caller gets a counted reference and has to release it.
HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = m_device;
  m_device->AddRef();
  return D3D_OK;
}

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format,
                                     UINT width, UINT height, IDirect3DBaseTexture9* container, UINT face,
                                     UINT level)
    : IDirect3DResource9(device, pool, usage),
      m_format(format),
      m_width(width),
      m_height(height),
      m_texture(container),
      m_face(face),
      m_level(level) {
  // From here on AddRef and Release on a level act on its texture. A standalone surface passes
  // null and counts for itself.
  m_container = container;
}

IDirect3DSurface9::~IDirect3DSurface9() {
  // Only a standalone surface has a backend object of its own to destroy. For a texture level the
  // texture's destructor does this work once for all levels.
  if (!m_texture && m_device) {
    m_device->m_backend->SurfaceDestroy(this);
    extern void D3D9_ForgetSurface(IDirect3DDevice9*, IDirect3DSurface9*);
    D3D9_ForgetSurface(m_device, this);
    if (m_counted) --m_device->m_defaultPoolObjects;
  }
}

// Bytes per row, or per row of 4x4 blocks for DXT formats, with no padding. A block holds 16
// texels, so it takes bpp * 16 / 8 = bpp * 2 bytes: a DXT1 surface 10 wide has (10 + 3) / 4 = 3
// blocks and a pitch of 3 * 8 = 24.
UINT IDirect3DSurface9::Pitch() const {
  UINT bpp = D3D9_FormatBitsPerPixel(m_format);
  if (D3D9_IsCompressedFormat(m_format)) return std::max<UINT>(1, (m_width + 3) / 4) * bpp * 2;
  return m_width * bpp / 8;
}

size_t IDirect3DSurface9::ByteSize() const {
  // Compressed data has one row per four lines, rounded up: a DXT1 surface of 10x10 takes 3 rows
  // of 24 bytes, 72 in all.
  UINT rows = D3D9_IsCompressedFormat(m_format) ? std::max<UINT>(1, (m_height + 3) / 4) : m_height;
  return (size_t)Pitch() * rows;
}

// Allocates the system copy on first use, filled with zeros. A copy that was dropped also comes
// back as zeros, so code that needs the real contents has to look at m_memoryStale before relying
// on this.
uint8_t* IDirect3DSurface9::Memory() {
  if (m_memory.size() != ByteSize()) m_memory.assign(ByteSize(), 0);
  return m_memory.data();
}

// True for an unlocked, uncompressed render target outside the system and scratch pools, on a
// backend that is not null. A locked surface must keep its copy because the caller holds a pointer
// into it.
bool IDirect3DSurface9::DropsRenderTargetCopy() const {
  if (!m_device || m_device->m_backend->IsNull() || !(m_usage & D3DUSAGE_RENDERTARGET) || m_locked) return false;
  return m_pool != D3DPOOL_SYSTEMMEM && m_pool != D3DPOOL_SCRATCH && !D3D9_IsCompressedFormat(m_format);
}

void IDirect3DSurface9::DropRenderTargetCopy() {
  if (!DropsRenderTargetCopy()) return;
  // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_memory);
  m_memoryStale = true;
}

// Formats whose driver copy reads back to the same bytes.
static bool ReadsBackExactly(D3DFORMAT f) {
  return f != D3DFMT_V8U8 && !D3D9_IsDepthFormat(f) && D3D9_FormatBitsPerPixel(f) != 0;
}

// Frees the system copy of a static texture level once the backend holds the same bytes. The copy
// stays for levels written more than once, for dynamic, render target and depth usage, for
// textures without a backend object or with storage pending, and for formats that would not read
// back unchanged.
void IDirect3DSurface9::DropUploadedCopy() {
  if (!m_texture || !m_device || m_device->m_backend->IsNull() || m_locked || m_writes > 1) return;
  if (m_pool != D3DPOOL_MANAGED && m_pool != D3DPOOL_DEFAULT) return;
  if ((m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_DEPTHSTENCIL)) || !m_texture->m_gpu ||
      m_texture->m_storagePending)
    return;
  // An empty copy returns before m_memoryStale is set, so a level that never had one is not marked
  // for a download.
  if (m_texture->GetType() == D3DRTYPE_VOLUMETEXTURE || !ReadsBackExactly(m_format) || m_memory.empty()) return;
  std::vector<uint8_t>().swap(m_memory);
  m_memoryStale = true;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, m_multisample, 0, m_width, m_height};
  return D3D_OK;
}

// Hands out a pointer into the system copy, which is brought up to date first if it was dropped.
// One lock at a time is allowed per surface, and nothing reaches the backend until UnlockRect.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || m_locked) return D3DERR_INVALIDCALL;
  // Render targets lock only when created lockable; depth buffers never.
  if (D3D9_IsDepthFormat(m_format) || m_multisample != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if ((m_usage & D3DUSAGE_RENDERTARGET) && !m_lockable) return D3DERR_INVALIDCALL;
  // A plain default pool surface cannot be locked; it needs dynamic or render target usage, or
  // m_lockable.
  if (m_pool == D3DPOOL_DEFAULT && !(m_usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)) && !m_lockable)
    return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : D3D9_FullRect(this);
  // Right and bottom are exclusive, so they may equal the surface size, and an empty or inverted
  // rectangle is refused.
  if (r.left < 0 || r.top < 0 || r.right > (LONG)m_width || r.bottom > (LONG)m_height || r.left >= r.right ||
      r.top >= r.bottom)
    return D3DERR_INVALIDCALL;
  if (D3D9_IsCompressedFormat(m_format)) {
    // The offset below counts whole 4x4 blocks, so the corner moves back to the start of its
    // block: left 5 becomes 4.
    r.left &= ~3;
    r.top &= ~3;
  }
  if (!(flags & D3DLOCK_READONLY) && m_device) m_device->BeforeWriting(this);
  // A texture level locked whole with D3DLOCK_DISCARD is rewritten whole by
  // the caller: nothing is read back, and the lock counts as a first write.
  const RECT whole = D3D9_FullRect(this);
  const bool rewrite = (flags & D3DLOCK_DISCARD) && !(flags & D3DLOCK_READONLY) && m_texture &&
                       !IsRenderable() && memcmp(&r, &whole, sizeof whole) == 0;
  if (rewrite) {
    // Clearing the stale flag skips the download. Setting the count to 0 lets the next whole write
    // count as the first again, so UnlockRect can drop the copy once more.
    m_memoryStale = false;
    m_writes = 0;
  }
  // Must come before the pointer is handed out, or the caller would see, and a partial write would
  // later keep, the zeros from Memory() instead of the real contents.
  if (m_memoryStale) {
    m_device->m_backend->SurfaceDownload(this);
    m_memoryStale = false;
  }
  uint8_t* base = Memory();
  UINT bpp = D3D9_FormatBitsPerPixel(m_format);
  size_t offset;
  if (D3D9_IsCompressedFormat(m_format))
    offset = (size_t)(r.top / 4) * Pitch() + (size_t)(r.left / 4) * bpp * 2;
  else
    offset = (size_t)r.top * Pitch() + (size_t)r.left * bpp / 8;
  locked->Pitch = (INT)Pitch();
  locked->pBits = base + offset;
  m_locked = true;
  m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
  // Kept for UnlockRect, which uploads this rectangle and compares it with the full one to tell a
  // partial write from a whole one.
  m_lockRect = r;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!m_locked) return D3DERR_INVALIDCALL;
  // Has to be cleared before the two drop calls below, since both refuse to free the copy of a
  // locked surface.
  m_locked = false;
  // A level locked again after its first write, or written in part (the copy
  // holds the zeros the rest starts as), keeps its copy.
  const RECT full = D3D9_FullRect(this);
  // The first whole write moves the count from 0 to 1, which still lets DropUploadedCopy free the
  // copy. At 1, even a read-only unlock moves it to 2, so a copy downloaded for reading is kept
  // for the next read.
  if (m_writes == 1 || (!m_lockReadOnly && memcmp(&m_lockRect, &full, sizeof full) != 0)) m_writes = 2;
  else if (!m_lockReadOnly) m_writes = 1;
  if (!m_lockReadOnly && m_pool != D3DPOOL_SYSTEMMEM && m_pool != D3DPOOL_SCRATCH)
    m_device->m_backend->SurfaceUpload(this, m_lockRect);
  // The drops follow the upload because they free the bytes the upload is there to pass on.
  DropRenderTargetCopy();
  DropUploadedCopy();
  return D3D_OK;
}

HRESULT IDirect3DSurface9::GetContainer(IDirect3DBaseTexture9** container) {
  if (!container || !m_texture) return D3DERR_INVALIDCALL;
  *container = m_texture;
  m_texture->AddRef();
  return D3D_OK;
}

IDirect3DBaseTexture9::IDirect3DBaseTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                             D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces)
    : IDirect3DResource9(device, pool, usage), m_format(format), m_faces(faces) {
  // Length of the full mip chain, set by the longer side: 256x64 halves 8 times until both sides
  // are 1, which gives 9 levels. A side that reaches 1 stays there.
  UINT full = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  // With automatic mipmaps only the top level is exposed to the caller.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
  m_levels = (levels == 0 || levels > full) ? full : levels;
  for (UINT f = 0; f < faces; ++f) {
    UINT w = width, h = height;
    for (UINT l = 0; l < m_levels; ++l) {
      // Surfaces are stored face by face with all levels of a face together, the order
      // TextureLevel relies on. A volume texture passes 0 faces and gets none.
      m_surfaces.push_back(new IDirect3DSurface9(device, pool, usage, format, w, h, this, f, l));
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
  }
  // Remembered per object so that the destructor takes back exactly what was added here.
  m_counted = pool == D3DPOOL_DEFAULT;
  if (m_counted) ++device->m_defaultPoolObjects;
}

// The device and backend drop the texture while its surfaces still exist; the levels are deleted
// afterwards.
IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
  extern void D3D9_ForgetTexture(IDirect3DDevice9*, IDirect3DBaseTexture9*);
  D3D9_ForgetTexture(m_device, this);
  m_device->m_backend->TextureDestroy(this);
  for (IDirect3DSurface9* s : m_surfaces) {
    // Cuts the level loose from the texture being destroyed, so nothing can forward a count to it
    // any more.
    s->m_container = nullptr;
    s->m_device = nullptr;  // the texture owns no backend object per level
    delete s;
  }
  if (m_counted) --m_device->m_defaultPoolObjects;
}

// Applies to managed textures only; others return 0 and keep their LOD. The value is capped at the
// last level, and texture state is marked dirty only when the LOD really changes.
DWORD IDirect3DBaseTexture9::SetLOD(DWORD lod) {
  DWORD previous = m_lod;
  if (m_pool != D3DPOOL_MANAGED) return 0;
  m_lod = std::min<DWORD>(lod, m_levels - 1);
  if (m_lod != previous && m_device && m_device->m_state) m_device->m_state->Touch(D3D9_DIRTY_TEXTURE);
  return previous;
}

namespace {
// Finds the surface of a face and level, or null when either is out of range. In a cube with 4
// levels, face 2 level 1 is entry 2 * 4 + 1 = 9.
template <class T>
IDirect3DSurface9* TextureLevel(T* t, UINT face, UINT level) {
  if (face >= t->m_faces || level >= t->m_levels) return nullptr;
  return t->m_surfaces[face * t->m_levels + level];
}
}  // namespace

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  IDirect3DSurface9* s = TextureLevel(this, 0, level);
  if (!s || !desc) return D3DERR_INVALIDCALL;
  s->GetDesc(desc);
  desc->Type = D3DRTYPE_SURFACE;
  return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  IDirect3DSurface9* s = TextureLevel(this, 0, level);
  if (!s || !surface) return D3DERR_INVALIDCALL;
  // This counts on the texture, so the texture stays alive as long as the caller holds the level.
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  IDirect3DSurface9* s = TextureLevel(this, 0, level);
  return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
  IDirect3DSurface9* s = TextureLevel(this, 0, level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// Volumes keep their bytes in m_levelMemory, one block per level, instead of in surfaces. Passing
// 0 faces to the base leaves m_surfaces empty.
IDirect3DVolumeTexture9::IDirect3DVolumeTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                                 D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels)
    : IDirect3DBaseTexture9(device, pool, usage & ~(DWORD)D3DUSAGE_AUTOGENMIPMAP, format, width, height, levels, 0),
      m_width(width), m_height(height), m_depth(depth) {
  // The base class worked out the chain from width and height alone, so it is redone with depth:
  // 4x4x16 has 5 levels, not 3.
  UINT full = 1;
  for (UINT w = width, h = height, d = depth; w > 1 || h > 1 || d > 1; w = std::max(1u, w / 2),
            h = std::max(1u, h / 2), d = std::max(1u, d / 2))
    ++full;
  m_levels = (levels == 0 || levels > full) ? full : levels;
  m_levelMemory.resize(m_levels);
  for (UINT l = 0; l < m_levels; ++l)
    m_levelMemory[l].assign((size_t)RowPitch(l) * LevelHeight(l) * LevelDepth(l), 0);
}

UINT IDirect3DVolumeTexture9::RowPitch(UINT level) const {
  return LevelWidth(level) * (D3D9_FormatBitsPerPixel(m_format) / 8);
}

HRESULT IDirect3DVolumeTexture9::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (level >= m_levels || !desc) return D3DERR_INVALIDCALL;
  *desc = D3DVOLUME_DESC{m_format, D3DRTYPE_VOLUME, m_usage, m_pool,
                         LevelWidth(level), LevelHeight(level), LevelDepth(level)};
  return D3D_OK;
}

// One level can be locked at a time for the whole texture, with m_lockedLevel at -1 when none is.
// The pointer goes straight into the level's memory.
HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (level >= m_levels || !locked || m_lockedLevel >= 0) return D3DERR_INVALIDCALL;
  const UINT w = LevelWidth(level), h = LevelHeight(level), d = LevelDepth(level);
  D3DBOX b{0, 0, w, h, 0, d};
  if (box) {
    b = *box;
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > w || b.Bottom > h || b.Back > d)
      return D3DERR_INVALIDCALL;
  }
  const UINT row = RowPitch(level), slice = row * h;
  locked->RowPitch = (INT)row;
  locked->SlicePitch = (INT)slice;
  // In a level of 8x8x4 with 4-byte texels, a row is 32 bytes and a slice 256, so a box at Front
  // 1, Top 2, Left 3 starts at 256 + 64 + 12 = 332.
  locked->pBits = m_levelMemory[level].data() + (size_t)b.Front * slice + (size_t)b.Top * row +
                  (size_t)b.Left * (D3D9_FormatBitsPerPixel(m_format) / 8);
  m_lockedLevel = (int)level;
  m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
  return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level) {
  if (m_lockedLevel < 0 || (UINT)m_lockedLevel != level) return D3DERR_INVALIDCALL;
  m_lockedLevel = -1;
  // The whole level is uploaded, whatever box was locked. Without a backend object the bytes
  // simply stay in m_levelMemory.
  if (!m_lockReadOnly && m_gpu) m_device->m_backend->VolumeUpload(this, level);
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  // Face 0 can answer for the others, as each level has the same size and format on all faces.
  IDirect3DSurface9* s = TextureLevel(this, 0, level);
  if (!s || !desc) return D3DERR_INVALIDCALL;
  return s->GetDesc(desc);
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  IDirect3DSurface9* s = TextureLevel(this, face, level);
  if (!s || !surface) return D3DERR_INVALIDCALL;
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags) {
  IDirect3DSurface9* s = TextureLevel(this, face, level);
  return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  IDirect3DSurface9* s = TextureLevel(this, face, level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------

D3D9Buffer::D3D9Buffer(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length, bool systemCopy)
    : IDirect3DResource9(device, pool, usage), m_length(length) {
  if (systemCopy) m_memory.assign(length, 0);
}

D3D9Buffer::~D3D9Buffer() {
  extern void D3D9_ForgetBuffer(IDirect3DDevice9*, D3D9Buffer*);
  D3D9_ForgetBuffer(m_device, this);
  m_device->m_backend->BufferDestroy(this);
  if (m_counted) --m_device->m_defaultPoolObjects;
}

// Returns a pointer into the system copy or, for a buffer without one, into a temporary block that
// lives until Unlock. The range written is noted for Unlock to send.
HRESULT D3D9Buffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data || m_locked || offset > m_length) return D3DERR_INVALIDCALL;
  // Size 0 means the rest of the buffer. Since offset was checked first, m_length - offset cannot
  // wrap, while adding offset and size could.
  if (size == 0) size = m_length - offset;
  if (size > m_length - offset) return D3DERR_INVALIDCALL;
  bool discard = (flags & D3DLOCK_DISCARD) && (m_usage & D3DUSAGE_DYNAMIC);
  if (HasSystemCopy()) {
    *data = m_memory.data() + offset;
  } else {
    m_lockBlock.reset(new uint8_t[std::max<UINT>(size, 1)]);
    *data = m_lockBlock.get();
    // The bytes the caller leaves alone keep their values (a pool of models
    // locks the whole buffer to write one model's range): only a discarding
    // lock starts from nothing.
    if (!(flags & D3DLOCK_DISCARD) && size) m_device->m_backend->BufferRead(this, offset, offset + size, *data);
  }
  m_locked = true;
  m_lockDiscard = discard;
  if (flags & D3DLOCK_READONLY) {
    // An empty dirty range tells Unlock that there is nothing to send.
    m_dirtyBegin = m_dirtyEnd = 0;
  } else {
    m_dirtyBegin = offset;
    m_dirtyEnd = offset + size;
  }
  return D3D_OK;
}

HRESULT D3D9Buffer::Unlock() {
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  // The cached minimum and maximum indices in m_ranges describe the old contents, so a write to an
  // index buffer makes them useless.
  if (m_dirtyEnd > m_dirtyBegin && GetType() == D3DRTYPE_INDEXBUFFER)
    static_cast<IDirect3DIndexBuffer9*>(this)->m_ranges.clear();
  if (m_lockBlock) {
    // The temporary block starts at the locked offset, not at the start of the buffer. A discard
    // is passed on even when the dirty range is empty.
    if (m_dirtyEnd > m_dirtyBegin || m_lockDiscard)
      m_device->m_backend->BufferWrite(this, m_dirtyBegin, m_dirtyEnd, m_lockDiscard, m_lockBlock.get());
    m_lockBlock.reset();
  } else if (m_dirtyEnd > m_dirtyBegin || m_lockDiscard) {
    m_device->m_backend->BufferUpload(this, m_dirtyBegin, m_dirtyEnd, m_lockDiscard);
  }
  return D3D_OK;
}

// Writes a range without a lock and sends the caller's bytes directly to the backend. It is
// refused while the buffer is locked.
HRESULT D3D9Buffer::Write(UINT offset, UINT size, const void* data, DWORD flags) {
  if (!data || m_locked || offset > m_length || size > m_length - offset) return D3DERR_INVALIDCALL;
  const bool discard = (flags & D3DLOCK_DISCARD) && (m_usage & D3DUSAGE_DYNAMIC);
  // Index buffers always update their system copy, because IndexRange scans it for the lowest and
  // highest index.
  if (HasSystemCopy() &&
      (!(m_usage & D3DUSAGE_WRITEONLY) || m_device->m_recording->enabled || GetType() == D3DRTYPE_INDEXBUFFER)) {
    if (size) memcpy(m_memory.data() + offset, data, size);
    if (GetType() == D3DRTYPE_INDEXBUFFER) static_cast<IDirect3DIndexBuffer9*>(this)->m_ranges.clear();
  }
  if (size || discard) m_device->m_backend->BufferWrite(this, offset, offset + size, discard, data);
  return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_length, m_fvf};
  return D3D_OK;
}

// Finds the lowest and highest vertex index among count indices from start, and caches the answer
// until the buffer is written. The indices have to lie inside the system copy. A count of 0 gives
// UINT32_MAX and 0, a range whose low end is above its high end.
std::pair<uint32_t, uint32_t> IDirect3DIndexBuffer9::IndexRange(UINT start, UINT count) {
  // Both numbers fit in one key: start 6 and count 36 give 0x0000000600000024.
  uint64_t key = (uint64_t)start << 32 | count;
  for (const auto& [k, range] : m_ranges)
    if (k == key) return range;
  uint32_t lo = UINT32_MAX, hi = 0;
  bool wide = m_format == D3DFMT_INDEX32;
  for (UINT i = 0; i < count; ++i) {
    const uint8_t* p = m_memory.data() + ((size_t)start + i) * (wide ? 4 : 2);
    // Indices are put together from little-endian bytes, so 0x34 0x12 reads as 0x1234. The cast
    // before the 24-bit shift keeps a high top byte from overflowing a signed int.
    uint32_t v = wide ? (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) : (uint32_t)(p[0] | p[1] << 8);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A few ranges per buffer cover a mesh's draws; an unbounded list would not help.
  if (m_ranges.size() >= 64) m_ranges.erase(m_ranges.begin());
  m_ranges.emplace_back(key, std::make_pair(lo, hi));
  return {lo, hi};
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, m_length};
  return D3D_OK;
}

// ---------------------------------------------------------------------------

IDirect3DQuery9::IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type) : m_device(device), m_type(type) {
  if (type == D3DQUERYTYPE_OCCLUSION) m_device->m_backend->QueryCreate(this);
}

IDirect3DQuery9::~IDirect3DQuery9() {
  if (m_type == D3DQUERYTYPE_OCCLUSION) m_device->m_backend->QueryDestroy(this);
}

// An event query needs no backend call and counts as finished once its end is issued. For others,
// a begin clears m_issued so that GetData returns S_FALSE until the matching end.
HRESULT IDirect3DQuery9::Issue(DWORD flags) {
  if (m_type == D3DQUERYTYPE_EVENT) {
    if (flags & D3DISSUE_END) m_issued = true;
    return D3D_OK;
  }
  if (flags & D3DISSUE_BEGIN) {
    m_device->m_backend->QueryBegin(this);
    m_issued = false;
  }
  if (flags & D3DISSUE_END) {
    m_device->m_backend->QueryEnd(this);
    m_issued = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, DWORD size, DWORD) {
  if (!m_issued) return S_FALSE;
  if (m_device->m_lost) return D3DERR_DEVICELOST;
  // The answer for any query but an occlusion query is 1, which for an event means it has been
  // reached.
  DWORD value = 1;
  if (m_type == D3DQUERYTYPE_OCCLUSION && !m_device->m_backend->QueryResult(this, &value)) return S_FALSE;
  // A null pointer or a size under 4 copies nothing but still returns S_OK, so a caller can poll
  // for completion alone.
  if (data && size >= 4) memcpy(data, &value, 4);
  return S_OK;
}
