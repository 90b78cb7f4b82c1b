// The OpenGL 3.3 core backend. Images are stored top row first, the way the
// device's surfaces are laid out: drawing flips clip-space y, so texture
// memory, render targets and read-back all agree, and only Present flips
// the picture onto the window. Pixel centres follow the device's rule
// (integer coordinates), half a pixel away from OpenGL's.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/d3d9/d3d9_ffp.h"
#include "platform/d3d9/d3d9_gl_program.h"
#include "platform/window/window.h"

namespace {

// How one device format is held in OpenGL: the sized storage format, the layout of the bytes
// handed over on upload and read-back, and the channel order a shader sees. GLFormatOf fills it,
// and the upload, download and storage code all take their arguments from the same entry, so the
// two directions agree.
struct GLFormat {
  GLint internal;
  // Both stay 0 for compressed formats, which go through the glCompressedTex calls and have no
  // per-pixel layout. Code about to pass them to glTexImage2D or glReadPixels must look at
  // compressed first.
  GLenum format, type;
  // Applied as GL_TEXTURE_SWIZZLE_RGBA when a texture is made. It acts on sampling only: read-back
  // through a framebuffer still sees the stored channels, which is why SurfaceDownload sets the X8
  // byte itself.
  GLint swizzle[4];
  bool compressed;
};

// Returns false with *out untouched for a format that has no entry, so callers must test the
// result before reading any field. Resource creation then leaves m_gpu at 0, and the later upload,
// download and copy paths take that 0 as nothing to do.
bool GLFormatOf(D3DFORMAT f, GLFormat* out) {
  const GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, O = GL_ONE, Z = GL_ZERO;
  switch (f) {
    // The _REV type reads each pixel as one 32-bit word with its first component in the lowest
    // bits. With GL_BGRA that puts blue at the bottom and alpha at the top, so the word 0x80FF0000
    // is red at alpha 0x80, matching D3DCOLOR.
    case D3DFMT_A8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, A}, false}; return true;
    // The stored alpha byte holds whatever the unused X bits held; the swizzle makes it sample as
    // one, so blending by texture alpha treats the picture as opaque.
    case D3DFMT_X8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, O}, false}; return true;
    case D3DFMT_A8B8G8R8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, false}; return true;
    case D3DFMT_X8B8G8R8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, O}, false}; return true;
    case D3DFMT_R8G8B8: *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, O}, false}; return true;
    // Widened to eight bits a channel here. MakeLevels swaps in GL_RGB565 when the texture asks
    // for packed storage and the driver can draw into it.
    case D3DFMT_R5G6B5: *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, O}, false}; return true;
    case D3DFMT_X1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, O}, false}; return true;
    case D3DFMT_A1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, false}; return true;
    case D3DFMT_A4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false}; return true;
    // Core OpenGL has no alpha-only format, so the value is stored in red and swizzled: a stored
    // 0x40 samples as (0, 0, 0, 0.25).
    case D3DFMT_A8: *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}, false}; return true;
    case D3DFMT_L8: *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}, false}; return true;
    // The low byte is luminance and lands in red, the high byte is alpha and lands in green. The
    // swizzle spreads red over the three colours and moves green into alpha.
    case D3DFMT_A8L8: *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false}; return true;
    // Signed storage, so a byte of -127 samples as -1.0. Channels the format lacks read as one, as
    // they do for the other one and two channel formats from here on that list O.
    case D3DFMT_V8U8: *out = {GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, O, O}, false}; return true;
    case D3DFMT_G16R16: *out = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, O, O}, false}; return true;
    case D3DFMT_A16B16G16R16: *out = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}, false}; return true;
    case D3DFMT_R16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, {R, O, O, O}, false}; return true;
    case D3DFMT_G16R16F: *out = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, O, O}, false}; return true;
    case D3DFMT_A16B16G16R16F: *out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}, false}; return true;
    case D3DFMT_R32F: *out = {GL_R32F, GL_RED, GL_FLOAT, {R, O, O, O}, false}; return true;
    case D3DFMT_G32R32F: *out = {GL_RG32F, GL_RG, GL_FLOAT, {R, G, O, O}, false}; return true;
    case D3DFMT_A32B32G32R32F: *out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}, false}; return true;
    case D3DFMT_DXT1: *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, true}; return true;
    case D3DFMT_DXT2: case D3DFMT_DXT3:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true}; return true;
    case D3DFMT_DXT4: case D3DFMT_DXT5:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true}; return true;
    case D3DFMT_D16: case D3DFMT_D16_LOCKABLE:
      *out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}, false}; return true;
    // These formats share one 24-bit depth and 8-bit stencil image. BindTargets relies on it: any
    // depth format other than the D16 pair is attached as depth and stencil together.
    case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_D32:
      *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}, false}; return true;
    default: return false;
  }
}

// The device numbers its comparisons from 1 (never) to 8 (always), so the table is indexed
// directly. Entry 0 and anything above 8 fall back to always, which lets every fragment through
// instead of hiding the geometry.
GLenum GLCompare(DWORD f) {
  static const GLenum k[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? k[f] : GL_ALWAYS;
}

// The BOTHSRCALPHA pair has no factor of its own here and would fall to GL_ONE. ApplyRenderStates
// replaces source and destination together after calling this.
GLenum GLBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum GLBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Indexed by the device's operation number, 1 to 8. Operations 4 and 5 stop at the ends of the
// range (GL_INCR, GL_DECR), while 7 and 8 wrap around; mixing them up breaks volume counting when
// the count passes 0 or 255.
GLenum GLStencilOp(DWORD op) {
  static const GLenum k[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op < 9 ? k[op] : GL_KEEP;
}

GLenum GLAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

GLenum GLPrimitive(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Render states are DWORDs, and those holding a float keep its bit pattern: 0x3F800000 gives 1.0,
// not 1065353216.0. The memcpy reinterprets the bits without breaking the aliasing rules.
float AsFloat(DWORD d) {
  float f;
  memcpy(&f, &d, 4);
  return f;
}

// Inverse of AsFloat, used to put float arguments into the integer shadow of RasterSent, so they
// are compared bit by bit.
DWORD AsDword(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// Splits a colour packed as 0xAARRGGBB into red, green, blue, alpha order between 0 and 1. For
// example 0x80FF0000 gives {1, 0, 0, 0.502}.
void ColorToFloats(D3DCOLOR c, float* out) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Row-vector convention: the product applies a first and b second, so world times view is
// MatMul(world, view). The result is built in a local, so out may be the same matrix as a or b.
void MatMul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

// Inverse transpose of the upper 3x3, as a column-major GLSL mat3 that maps
// row-vector normals like the device does.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
  float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
  float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
  float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  // A flattened matrix (a zero scale on one axis) has no inverse. The factor then becomes 0 and
  // the whole result is zero, rather than infinities or NaNs reaching the shader. As a normal
  // case, a scale of 2 along x has cofactors diag(1, 2, 2) and determinant 2, giving diag(0.5, 1,
  // 1).
  float inv = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
  // inverse(M)[r][c] = cofactor[c][r] / det; the normal n' = n * inverse(M)^T.
  float cof[3][3] = {{A, B, C},
                     {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                     {b * f - c * e, -(a * f - c * d), a * e - b * d}};
  // n'_j = sum_k n_k * inverse(M)^T[k][j] = sum_k n_k * inverse(M)[j][k] = sum_k n_k * cof[k][j] / det
  // GLSL: (mat3 * n)_j = sum_k col_k[j] * n_k, so column k holds cof[k][*] / det.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) out[k * 3 + j] = cof[k][j] * inv;
}

// A linked fixed-function program with its uniform locations. Uniform values live in the program
// object, so each program carries its own stamp. A location is -1 when the generated shader does
// not use the uniform, and glUniform calls ignore -1.
struct Program {
  GLuint id = 0;
  // The uniformVersion of the state last uploaded into this program. It starts at 0, so a state's
  // version has to be something other than 0 for the first upload to happen.
  DWORD stamp = 0;
  GLint uWorldView, uProj, uNormalMat, uViewport, uHalfPixel, uTexMat, uMatDiffuse, uMatAmbient, uMatSpecular,
      uMatEmissive, uMatPower, uAmbient, uLightDiffuse, uLightSpecular, uLightAmbient, uLightPos, uLightDir, uLightAtt,
      uLightSpot, uFog, uPoint, uPointScale, uTFactor, uStageConst, uFogColor, uAlphaRef;
};

struct KeyHash {
  size_t operator()(const std::string& s) const { return std::hash<std::string>()(s); }
};

// Draws the device's state through OpenGL while shadowing what the context was last told, so
// unchanged state is not sent again. The shadows are the versions, bound names and known bits in
// the private part. Any method that changes GL state behind one of them must mark it forgotten, by
// ~0u for a name, 0 for a version or false for a validity flag, or the next draw will skip a call
// it needs.
class GLBackend final : public D3D9Backend {
 public:
  ~GLBackend() override;
  bool Init(IDirect3DDevice9* device) override;
  bool IsNull() const override { return false; }
  void TextureCreate(IDirect3DBaseTexture9* t) override;
  void MakeLevels(IDirect3DBaseTexture9* t);
  void TextureDestroy(IDirect3DBaseTexture9* t) override;
  void SurfaceCreate(IDirect3DSurface9* s) override;
  void MakeSurfaceImage(IDirect3DSurface9* s);
  void SurfaceDestroy(IDirect3DSurface9* s) override;
  void SurfaceUpload(IDirect3DSurface9* s, const RECT& r) override;
  void SurfaceDownload(IDirect3DSurface9* s) override;
  void VolumeUpload(IDirect3DVolumeTexture9* t, UINT level) override;
  void BufferCreate(D3D9Buffer* b) override;
  void BufferDestroy(D3D9Buffer* b) override;
  void BufferWrite(D3D9Buffer* b, UINT begin, UINT end, bool discard, const void* data) override;
  void BufferUpload(D3D9Buffer* b, UINT begin, UINT end, bool discard) override;
  // Reads bytes begin up to but not including end. The driver finishes earlier writes to the
  // buffer before it answers, so this can stall the caller.
  void BufferRead(D3D9Buffer* b, UINT begin, UINT end, void* out) override {
    glBindBuffer(GL_ARRAY_BUFFER, b->m_gpu);
    glGetBufferSubData(GL_ARRAY_BUFFER, begin, end - begin, out);
  }
  void Clear(D3D9DeviceState& st, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(D3D9DeviceState& st, const D3D9DrawCall& call) override;
  void Copy(IDirect3DSurface9* src, const RECT& sr, IDirect3DSurface9* dst, const RECT& dr, DWORD filter) override;
  void Present(IDirect3DSurface9* back) override;
  void QueryCreate(IDirect3DQuery9* q) override { glGenQueries(1, &q->m_gpu); }
  void QueryDestroy(IDirect3DQuery9* q) override {
    if (m_ready) glDeleteQueries(1, &q->m_gpu);
  }
  void QueryBegin(IDirect3DQuery9* q) override { glBeginQuery(GL_SAMPLES_PASSED, q->m_gpu); }
  void QueryEnd(IDirect3DQuery9*) override { glEndQuery(GL_SAMPLES_PASSED); }
  // Never waits: returns false with *result untouched until the count is available, so the caller
  // polls. When ready, the value is the number of samples that passed between QueryBegin and
  // QueryEnd.
  bool QueryResult(IDirect3DQuery9* q, DWORD* result) override {
    GLuint ready = 0;
    glGetQueryObjectuiv(q->m_gpu, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return false;
    GLuint v = 0;
    glGetQueryObjectuiv(q->m_gpu, GL_QUERY_RESULT, &v);
    *result = v;
    return true;
  }

  // The m_ready test keeps program work away from OpenGL when Init failed or has not run yet,
  // since there may be no context to call into.
  bool ProgramBuild(D3D9Program* p) override { return m_ready && D3D9GL_BuildProgram(m_userPrograms, p); }
  bool ProgramCheck(D3D9Program* p) override { return m_ready && D3D9GL_CheckProgram(m_userPrograms, p); }
  bool ProgramsComeBackWithoutCompiling() const override { return m_userPrograms.keepBinaries; }
  void ProgramRelease(D3D9Program* p) override {
    // The pointer is compared in Draw to decide whether the program is already current. A later
    // program allocated at the same address would otherwise be taken for this one.
    if (m_userProgram == p) m_userProgram = nullptr;
    if (m_ready) D3D9GL_ReleaseProgram(m_userPrograms, p);
  }

  // For use after other code has changed the context's state. It marks each shadow unknown, so the
  // next draw sends everything again, then restores the bindings and pixel store settings that are
  // set in Init and not repeated per draw. Uniform stamps are kept, because uniforms belong to the
  // program objects and survive.
  void ForgetGpuState() override {
    if (!m_ready) return;
    m_userProgram = nullptr;
    m_targetsValid = false;
    m_appliedVersion = 0;
    m_program = nullptr;
    // Invalidating the buffer alone is enough: SetupVertexLayout skips its work only when buffer,
    // format, stride and base all match.
    m_layoutBuffer = ~0u;
    m_boundElements = ~0u;
    for (GLuint& t : m_boundTextures) t = ~0u;
    for (bool& k : m_samplerKnown) k = false;
    m_texturesVersion = 0;
    m_capsKnown = 0;
    m_rasterSent.clear();
    glBindVertexArray(m_vao);
    for (GLuint i = 0; i < D3D9_SAMPLER_COUNT; ++i) glBindSampler(i, m_samplers[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
  }

 private:
  // Puts a surface on the framebuffer bound to GL_FRAMEBUFFER, first giving it driver storage if
  // it was still waiting for some. A null surface detaches whatever was there.
  void Attach(GLenum attachment, IDirect3DSurface9* s);
  // A plain texture holding the resolved picture of a multisampled colour
  // surface (kept for the next resolve of the same size and format).
  GLuint Resolve(IDirect3DSurface9* s);
  GLuint m_resolved = 0;
  UINT m_resolvedWidth = 0, m_resolvedHeight = 0;
  D3DFORMAT m_resolvedFormat = D3DFMT_UNKNOWN;
  void BindTargets(D3D9DeviceState& st, bool colour);
  void FillPendingClear(IDirect3DSurface9* s, GLenum image);
  void MarkTargetsWritten(D3D9DeviceState& st);
  void ApplyRenderStates(const D3D9DeviceState& st);
  Program* ProgramFor(const D3D9DeviceState& st, D3DPRIMITIVETYPE type);
  void UploadUniforms(Program& p, const D3D9DeviceState& st);
  void BindTextures(const D3D9DeviceState& st);
  void SetupVertexLayout(GLuint buffer, DWORD fvf, UINT stride, size_t base);
  void GLEnable(GLenum cap, bool on);
  // Counts the vertices drawn; after each chunk of m_chunkVertices, waits
  // for the chunk before and hands this one to the rasterizer.
  void BoundQueuedWork(UINT vertices);

  // User-pointer data streams through one buffer per target: each draw's
  // copy goes after the last and the storage is replaced only when full, so
  // a draw does not make the driver allocate (and the C library free) a
  // fresh buffer.
  struct StreamRing {
    GLuint name = 0;
    GLsizeiptr size = 0;
    GLsizeiptr used = 0;
  };
  // Copies bytes into the ring bound to target at a multiple of align;
  // returns the offset.
  static GLintptr StreamWrite(GLenum target, StreamRing& ring, const void* data, size_t bytes, size_t align);

  IDirect3DDevice9* m_device = nullptr;
  // Set as the last step of a successful Init. Destruction and release paths test it so that they
  // make no GL calls without a working context.
  bool m_ready = false;
  GLuint m_vao = 0, m_drawFbo = 0, m_readFbo = 0;
  StreamRing m_upVertices, m_upIndices;
  GLuint m_samplers[D3D9_SAMPLER_COUNT] = {};
  // The device sampler states each sampler object was last set from, compared as one block in
  // BindTextures. Meaningful only where m_samplerKnown is true.
  DWORD m_samplerApplied[D3D9_SAMPLER_COUNT][D3D9_SAMPLERSTATE_COUNT] = {};
  bool m_samplerKnown[D3D9_SAMPLER_COUNT] = {};
  bool m_samplerMip[D3D9_SAMPLER_COUNT] = {};
  // One name per texture unit, whatever its target. 0 means no texture, so unknown has to be
  // written as ~0u.
  GLuint m_boundTextures[D3D9_SAMPLER_COUNT] = {};
  IDirect3DSurface9* m_boundTargets[5] = {};
  bool m_targetsValid = false;
  bool m_targetsWithoutColour = false;  // a target without storage left out of the bound ones
  // The rasterVersion last applied, or 0 when something changed raster state directly. Draw
  // compares it with the state's version, which therefore must not be 0.
  DWORD m_appliedVersion = 0;
  DWORD m_texturesVersion = 0;
  std::unordered_map<std::string, Program, KeyHash> m_programs;
  // Points into m_programs. The map keeps its elements in place when it grows, so the pointer
  // stays good as programs are added. Null forces ProgramFor to look up and bind again.
  Program* m_program = nullptr;
  D3D9Program* m_userProgram = nullptr;  // the effect or shader program last made current
  D3D9GLPrograms m_userPrograms;
  DWORD m_programVersion = 0;
  D3DPRIMITIVETYPE m_programType = D3DPT_TRIANGLELIST;
  // Vertex layout last given to the VAO
  GLuint m_layoutBuffer = ~0u;
  DWORD m_layoutFvf = ~0u;
  UINT m_layoutStride = ~0u;
  size_t m_layoutBase = ~size_t(0);
  GLuint m_boundElements = ~0u;
  // Capabilities as last enabled or disabled (bit i of m_capsKnown: kCaps[i]
  // known, its value in m_capsOn).
  static constexpr GLenum kCaps[] = {GL_DEPTH_TEST,   GL_CULL_FACE,   GL_BLEND,
                                     GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL};
  uint32_t m_capsKnown = 0, m_capsOn = 0;
  // Arguments of the raster state calls as last sent: a pass switch sends
  // only the calls whose arguments changed. Forgotten whenever something
  // else changed those states behind it (m_appliedVersion 0).
  enum RasterCall {
    RC_VIEWPORT, RC_DEPTH_RANGE, RC_DEPTH_FUNC, RC_DEPTH_MASK, RC_CULL_FACE, RC_POLYGON_MODE, RC_BLEND_FUNC,
    RC_BLEND_EQUATION, RC_BLEND_COLOR, RC_COLOR_MASK, RC_STENCIL_FRONT_FUNC, RC_STENCIL_FRONT_OP, RC_STENCIL_BACK_FUNC,
    RC_STENCIL_BACK_OP, RC_STENCIL_MASK, RC_SCISSOR, RC_POLYGON_OFFSET, RC_COUNT
  };
  struct RasterSent {
    uint32_t args[RC_COUNT][4];
    uint32_t known = 0;  // bit per call
    void clear() { known = 0; }
    // True (and the arguments kept) when the call must be sent.
    bool Changed(RasterCall c, uint32_t a, uint32_t b = 0, uint32_t x = 0, uint32_t y = 0) {
      // Calls with fewer than four arguments leave the rest at 0, so they compare equal from one
      // call to the next. Float arguments must come in as bits through AsDword: converting 0.25
      // and 0.75 to integers would make both 0 and lose the change.
      uint32_t* k = args[c];
      if ((known >> c & 1) && k[0] == a && k[1] == b && k[2] == x && k[3] == y) return false;
      k[0] = a, k[1] = b, k[2] = x, k[3] = y;
      known |= 1u << c;
      return true;
    }
  } m_rasterSent;
  // A software rasterizer bins every triangle of a frame before it draws
  // any (up to four scenes of tens of MB in flight): its queue is kept short
  // by chunks of this many vertices. 0 on other drivers.
  UINT m_chunkVertices = 0;
  UINT m_verticesQueued = 0;
  GLsync m_chunkFence = nullptr;
  // 16-bit R5G6B5 storage can be drawn into (OpenGL 4.1 or its extension).
  bool m_rgb565 = false;
  // glReleaseShaderCompiler is there (the same version or extension). The
  // compiler's tables (Mesa's built-in function library, about 6 MB) are
  // made by the first compile and kept until released: a frame that
  // compiled releases them at its present.
  bool m_canReleaseCompiler = false;
};

// Everything is skipped when Init did not succeed, as there may be no context. Otherwise the
// context must still be current here, since each call below goes to it.
GLBackend::~GLBackend() {
  if (!m_ready) return;
  if (m_chunkFence) glDeleteSync(m_chunkFence);
  for (auto& [key, p] : m_programs) glDeleteProgram(p.id);
  m_userPrograms.Clear();
  glDeleteSamplers(D3D9_SAMPLER_COUNT, m_samplers);
  glDeleteBuffers(1, &m_upVertices.name);
  glDeleteBuffers(1, &m_upIndices.name);
  glDeleteFramebuffers(1, &m_drawFbo);
  glDeleteFramebuffers(1, &m_readFbo);
  glDeleteVertexArrays(1, &m_vao);
  if (m_resolved) glDeleteTextures(1, &m_resolved);
}

// Blits the samples of s into the single shared texture m_resolved and returns its name, or 0 for
// a format without an entry. The next call overwrites the picture, so the caller has to use it
// before resolving another surface. It takes over both framebuffers, which is why Copy calls it
// before attaching anything of its own.
GLuint GLBackend::Resolve(IDirect3DSurface9* s) {
  GLFormat f;
  if (!GLFormatOf(s->m_format, &f)) return 0;
  // The storage is replaced only when size or format differ, so resolving the same back buffer
  // frame after frame allocates once. The name is generated once and then kept.
  if (!m_resolved || m_resolvedWidth != s->m_width || m_resolvedHeight != s->m_height || m_resolvedFormat != s->m_format) {
    if (!m_resolved) glGenTextures(1, &m_resolved);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_resolved);
    // Binding on unit 0 replaced what BindTextures had put there. Forgetting both the name and the
    // version makes the next draw bind its own texture again; the same pair follows the other
    // binds on unit 0.
    m_boundTextures[0] = ~0u;
    m_texturesVersion = 0;
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, (GLsizei)s->m_width, (GLsizei)s->m_height, 0, f.format, f.type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    m_resolvedWidth = s->m_width, m_resolvedHeight = s->m_height, m_resolvedFormat = s->m_format;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, s->m_gpu, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
  m_targetsValid = false;
  // m_drawFbo still carries the targets of the last draw. They are detached so that the blit
  // writes only m_resolved, and m_targetsValid was cleared above so the next draw attaches them
  // again.
  for (int i = 0; i < 4; ++i) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_resolved, 0);
  GLenum buf = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buf);
  // A blit is cut by the scissor test, so a leftover rectangle would resolve only part of the
  // picture.
  GLEnable(GL_SCISSOR_TEST, false);
  m_appliedVersion = 0;
  glColorMask(1, 1, 1, 1);
  const GLint w = (GLint)s->m_width, h = (GLint)s->m_height;
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
  return m_resolved;
}

// Returns false when no context can be made or it is older than OpenGL 3.3, leaving m_ready false.
// The context comes first because each later call needs it, the version query included.
bool GLBackend::Init(IDirect3DDevice9* device) {
  m_device = device;
  if (!Window_CreateGLContext(device->m_window)) return false;
  if (epoxy_gl_version() < 33) return false;
  glGenVertexArrays(1, &m_vao);
  // The core profile refuses to draw without a vertex array object. One is bound here for good,
  // and SetupVertexLayout rewrites it in place.
  glBindVertexArray(m_vao);
  glGenFramebuffers(1, &m_drawFbo);
  glGenFramebuffers(1, &m_readFbo);
  glGenBuffers(1, &m_upVertices.name);
  glGenBuffers(1, &m_upIndices.name);
  glGenSamplers(D3D9_SAMPLER_COUNT, m_samplers);
  // Sampler objects override the parameters stored in textures. Binding one per unit for good lets
  // BindTextures change filtering by editing the object, whichever texture is on the unit.
  for (GLuint i = 0; i < D3D9_SAMPLER_COUNT; ++i) glBindSampler(i, m_samplers[i]);
  // Rows are passed packed. OpenGL's default alignment of 4 would step a three pixel wide R8G8B8
  // row by 12 bytes instead of 9 and slant the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Images keep their top row first and drawing flips y, so what OpenGL calls the lower left of a
  // point is its top left on screen. With this origin sprite coordinates start there.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  glFrontFace(GL_CCW);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // These two Mesa drivers rasterize on the CPU. Only there does m_chunkVertices become non-zero
  // and Draw start calling BoundQueuedWork.
  if (renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe"))) m_chunkVertices = 16384;
  m_rgb565 = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
  m_canReleaseCompiler = m_rgb565;
  GLint binaryFormats = 0;
  if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary"))
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  m_userPrograms.keepBinaries = binaryFormats > 0;
  m_ready = true;
  return true;
}

// cap has to be listed in kCaps. The search ends at the bit after the last entry for anything
// else, so two unlisted capabilities would share one bit and hide each other's changes. Going to
// glEnable directly for a listed one would leave m_capsOn wrong.
void GLBackend::GLEnable(GLenum cap, bool on) {
  uint32_t bit = 0;
  while (bit < std::size(kCaps) && kCaps[bit] != cap) ++bit;
  const uint32_t mask = 1u << bit;
  if ((m_capsKnown & mask) && ((m_capsOn & mask) != 0) == on) return;
  m_capsKnown |= mask;
  m_capsOn = on ? m_capsOn | mask : m_capsOn & ~mask;
  if (on) glEnable(cap);
  else glDisable(cap);
}

// --- resources --------------------------------------------------------------

// The GL target a texture binds to.
static GLenum TextureTarget(const IDirect3DBaseTexture9* t) {
  return t->GetType() == D3DRTYPE_VOLUMETEXTURE ? GL_TEXTURE_3D : t->m_faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Makes the texture object and its parameters, and decides whether its levels get storage now or
// at first use. An unsupported format, or a compressed volume, returns with m_gpu still 0.
void GLBackend::TextureCreate(IDirect3DBaseTexture9* t) {
  GLFormat f;
  if (!GLFormatOf(t->m_format, &f)) return;
  if (t->GetType() == D3DRTYPE_VOLUMETEXTURE) {
    auto* v = static_cast<IDirect3DVolumeTexture9*>(t);
    if (f.compressed) return;
    glGenTextures(1, &t->m_gpu);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, t->m_gpu);
    m_boundTextures[0] = ~0u;
    m_texturesVersion = 0;
    for (UINT l = 0; l < t->m_levels; ++l)
      glTexImage3D(GL_TEXTURE_3D, (GLint)l, f.internal, (GLsizei)v->LevelWidth(l), (GLsizei)v->LevelHeight(l),
                   (GLsizei)v->LevelDepth(l), 0, f.format, f.type, v->m_levelMemory[l].data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, 0);
    // The default maximum level is 1000. A chain that stops early, such as two levels of a 256
    // texel texture, would then count as incomplete under a mipmap filter and sample as black.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, (GLint)t->m_levels - 1);
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    return;
  }
  GLenum target = t->m_faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glGenTextures(1, &t->m_gpu);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(target, t->m_gpu);
  m_boundTextures[0] = ~0u;
  m_texturesVersion = 0;
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, (GLint)t->m_levels - 1);
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  // Pictures written through locks get their driver levels when first drawn:
  // many loaded pictures are never drawn, and one copy is held, not two.
  // Render targets get theirs when first drawn into, drawn with, copied or
  // written: targets a game never uses hold no driver storage.
  t->m_storagePending = (t->m_pool == D3DPOOL_MANAGED &&
                         !(t->m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC))) ||
                        (t->m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == D3DUSAGE_RENDERTARGET;
  // From here on a pending texture has a GL name but no levels. Whatever touches its image must
  // call MakeLevels first, as Attach, BindTextures, Copy and the surface upload and download paths
  // do where they need pixels.
  if (!t->m_storagePending) MakeLevels(t);
}

// Gives a 2D or cube texture its driver levels, from the levels' system copies
// where they hold pixels; a pending texture's copies are then freed.
void GLBackend::MakeLevels(IDirect3DBaseTexture9* t) {
  GLFormat f;
  if (!GLFormatOf(t->m_format, &f)) return;
  if ((t->m_usage & D3DUSAGE_PACKEDSTORAGE) && t->m_format == D3DFMT_R5G6B5 && m_rgb565) f.internal = GL_RGB565;
  GLenum target = t->m_faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(target, t->m_gpu);
  m_boundTextures[0] = ~0u;
  m_texturesVersion = 0;
  std::vector<uint8_t> zeros;
  for (UINT face = 0; face < t->m_faces; ++face)
    for (UINT l = 0; l < t->m_levels; ++l) {
      // Surfaces are stored face by face, each with its whole chain: in a cube map with 3 levels,
      // face 2 level 1 is entry 2 * 3 + 1 = 7.
      IDirect3DSurface9* s = t->m_surfaces[face * t->m_levels + l];
      GLenum tt = t->m_faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      // A copy that was never filled or has been dropped does not have the full size. Null then
      // asks glTexImage2D for storage without data; the compressed call below needs real blocks,
      // so zeros stand in.
      const uint8_t* pixels = s->m_memory.size() == s->ByteSize() ? s->m_memory.data() : nullptr;
      if (f.compressed) {
        if (!pixels) {  // zeroed blocks, as the level's system copy starts
          zeros.assign(s->ByteSize(), 0);
          pixels = zeros.data();
        }
        glCompressedTexImage2D(tt, (GLint)l, f.internal, (GLsizei)s->m_width, (GLsizei)s->m_height, 0,
                               (GLsizei)s->ByteSize(), pixels);
      } else {
        glTexImage2D(tt, (GLint)l, f.internal, (GLsizei)s->m_width, (GLsizei)s->m_height, 0, f.format, f.type,
                     pixels);
      }
    }
  // A target's new levels hold what its system copies hold (zeros when they
  // have none): a lock before the first drawing into it reads nothing back.
  // Levels cleared before they had storage get that clear now.
  if (t->m_usage & D3DUSAGE_RENDERTARGET)
    for (IDirect3DSurface9* s : t->m_surfaces) {
      // Must come before the pending clear: FillPendingClear sets the flag to true again, because
      // the cleared colour is then only in the driver's image.
      s->m_memoryStale = false;
      if (s->m_clearPending)
        FillPendingClear(s, t->m_faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->m_face : GL_TEXTURE_2D);
    }
  if (t->m_storagePending) {
    // The flag is cleared before the copies are dropped, and both only after every level has been
    // uploaded, since the loop above reads its pixels from those copies.
    t->m_storagePending = false;
    for (IDirect3DSurface9* s : t->m_surfaces) s->DropUploadedCopy();
  }
}

// Clears a target level given storage after a whole clear was put off; the
// framebuffer bound before (the device's) is bound again.
void GLBackend::FillPendingClear(IDirect3DSurface9* s, GLenum image) {
  s->m_clearPending = false;
  s->m_memoryStale = true;
  // m_readFbo is borrowed for drawing because this can run from Attach while BindTargets is
  // halfway through filling m_drawFbo. Clearing through m_drawFbo would undo its attachments.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_readFbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, s->m_texture->m_gpu, (GLint)s->m_level);
  GLenum buf = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buf);
  GLEnable(GL_SCISSOR_TEST, false);
  // The scissor and colour mask have been changed directly, so the raster shadow is stale. Draw
  // checks the version a second time after binding textures for this case.
  m_appliedVersion = 0;
  glColorMask(1, 1, 1, 1);
  float c[4];
  ColorToFloats(s->m_pendingClearColor, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
}

// The driver may hand the deleted name out again, and a new surface may get a freed address. The
// shadows that mention either are forgotten, or a later comparison would call the old binding
// current and skip the new one.
void GLBackend::TextureDestroy(IDirect3DBaseTexture9* t) {
  if (!m_ready || !t->m_gpu) return;
  for (GLuint& b : m_boundTextures)
    if (b == t->m_gpu) b = ~0u;
  m_texturesVersion = 0;
  for (IDirect3DSurface9* s : t->m_surfaces)
    for (auto& bt : m_boundTargets)
      if (bt == s) m_targetsValid = false;
  glDeleteTextures(1, &t->m_gpu);
  t->m_gpu = 0;
}

// Sends one whole level from its system copy. A texture that got no GL object, or a level past the
// last, is ignored.
void GLBackend::VolumeUpload(IDirect3DVolumeTexture9* t, UINT level) {
  GLFormat f;
  if (!t->m_gpu || level >= t->m_levels || !GLFormatOf(t->m_format, &f)) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, t->m_gpu);
  m_boundTextures[0] = ~0u;
  m_texturesVersion = 0;
  glTexSubImage3D(GL_TEXTURE_3D, (GLint)level, 0, 0, 0, (GLsizei)t->LevelWidth(level), (GLsizei)t->LevelHeight(level),
                  (GLsizei)t->LevelDepth(level), f.format, f.type, t->m_levelMemory[level].data());
}

void GLBackend::SurfaceCreate(IDirect3DSurface9* s) {
  GLFormat f;
  if (!GLFormatOf(s->m_format, &f) || f.compressed) return;
  // The device's multisample value is the sample count from 2 upward. The values 0 and 1 take the
  // plain path, and the same test picks the GL target in SurfaceImage.
  if ((int)s->m_multisample >= 2) {
    // Drawn into with every sample; copies and read-back resolve it first.
    glGenTextures(1, &s->m_gpu);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, s->m_gpu);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, (GLsizei)s->m_multisample, (GLenum)f.internal,
                            (GLsizei)s->m_width, (GLsizei)s->m_height, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    m_boundTextures[0] = ~0u;
    m_texturesVersion = 0;
    // A lock must read this surface back through Resolve: the drawn samples are only in the
    // driver's image.
    s->m_memoryStale = true;
    return;
  }
  // A depth surface gets its image when first bound for drawing or copied:
  // one a setting or a pass never draws with holds no driver storage.
  if (!D3D9_IsDepthFormat(s->m_format)) MakeSurfaceImage(s);
}

// Safe to call again: it returns at once when the surface has an image, and when it is a texture
// level, whose storage belongs to MakeLevels. Attach and Copy depend on that and call it without
// checking.
void GLBackend::MakeSurfaceImage(IDirect3DSurface9* s) {
  GLFormat f;
  if (s->m_gpu || s->m_texture || !GLFormatOf(s->m_format, &f) || f.compressed) return;
  glGenTextures(1, &s->m_gpu);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s->m_gpu);
  m_boundTextures[0] = ~0u;
  m_texturesVersion = 0;
  glTexImage2D(GL_TEXTURE_2D, 0, f.internal, (GLsizei)s->m_width, (GLsizei)s->m_height, 0, f.format, f.type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // A new image holds zeros, as the system copy starts: until the first
  // drawing, clear or copy into it, a lock reads nothing back.
  s->m_memoryStale = false;
}

void GLBackend::SurfaceDestroy(IDirect3DSurface9* s) {
  if (!m_ready) return;
  for (auto& bt : m_boundTargets)
    if (bt == s) m_targetsValid = false;
  if (s->m_gpu) glDeleteTextures(1, &s->m_gpu);
  s->m_gpu = 0;
}

// A texture level whose texture has no driver levels yet.
static bool StoragePending(const IDirect3DSurface9* s) {
  return s && s->m_texture && s->m_texture->m_storagePending;
}

// Which GL texture image holds a surface.
static void SurfaceImage(const IDirect3DSurface9* s, GLuint* name, GLenum* target, GLint* level) {
  if (s->m_texture) {
    *name = s->m_texture->m_gpu;
    *target = s->m_texture->m_faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->m_face : GL_TEXTURE_2D;
    *level = (GLint)s->m_level;
  } else {
    *name = s->m_gpu;
    *target = (int)s->m_multisample >= 2 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    *level = 0;
  }
}

// Sends rectangle r of the system copy to the driver. Compressed levels are sent whole whatever r
// says, which avoids cutting through 4x4 blocks.
void GLBackend::SurfaceUpload(IDirect3DSurface9* s, const RECT& r) {
  GLFormat f;
  GLuint name;
  GLenum target;
  GLint level;
  SurfaceImage(s, &name, &target, &level);
  if (s->m_texture && s->m_texture->m_storagePending) {
    // A pending picture keeps its pixels in the system copies until drawn; a
    // target gets its levels now, from those copies, which it does not keep.
    if (s->IsRenderable()) MakeLevels(s->m_texture);
    return;
  }
  if (!name || !GLFormatOf(s->m_format, &f)) return;
  GLenum bindTarget = target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(bindTarget, name);
  m_boundTextures[0] = ~0u;
  m_texturesVersion = 0;
  if (f.compressed) {
    glCompressedTexSubImage2D(target, level, 0, 0, (GLsizei)s->m_width, (GLsizei)s->m_height, f.internal,
                              (GLsizei)s->ByteSize(), s->Memory());
    return;
  }
  UINT bpp = D3D9_FormatBitsPerPixel(s->m_format) / 8;
  // A partial rectangle's rows lie a full surface row apart in memory; this makes the driver step
  // by that width. It is set back to 0 below, as uploads elsewhere expect tightly packed rows of
  // their own width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)s->m_width);
  // The first byte of the rectangle. In a 256 pixel wide 32-bit surface with a pitch of 1024, left
  // 8 and top 4 start at 4 * 1024 + 8 * 4 = 4128.
  const uint8_t* p = s->Memory() + (size_t)r.top * s->Pitch() + (size_t)r.left * bpp;
  glTexSubImage2D(target, level, r.left, r.top, r.right - r.left, r.bottom - r.top, f.format, f.type, p);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GLBackend::Attach(GLenum attachment, IDirect3DSurface9* s) {
  // Storage has to exist before the attachment is made: a level without an image leaves the
  // framebuffer incomplete, and drawing into it fails.
  if (s && s->m_texture && s->m_texture->m_storagePending) MakeLevels(s->m_texture);
  if (s && !s->m_texture) MakeSurfaceImage(s);
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  GLint level = 0;
  if (s) SurfaceImage(s, &name, &target, &level);
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, name, level);
}

// Fills the surface's system copy from the driver's image. It has three routes: nothing to read
// while storage is pending, glGetTexImage for plain texture levels, and a framebuffer read for
// surfaces that can be drawn into. Depth formats and surfaces without an image are left alone.
void GLBackend::SurfaceDownload(IDirect3DSurface9* s) {
  GLFormat f;
  GLuint name;
  GLenum target;
  GLint level;
  SurfaceImage(s, &name, &target, &level);
  if (!name || !GLFormatOf(s->m_format, &f) || D3D9_IsDepthFormat(s->m_format)) return;
  // Making the levels carries out the postponed clear and ends the pending state, so control
  // passes the next test and reads the cleared pixels from the framebuffer.
  if (s->m_clearPending && StoragePending(s)) MakeLevels(s->m_texture);  // read as cleared
  if (s->m_texture && s->m_texture->m_storagePending) {
    // Not drawn into yet: it holds what its system copy holds (a target's
    // unused bytes read as the driver's would).
    if (s->m_format == D3DFMT_X8R8G8B8) {
      uint32_t* px = (uint32_t*)s->Memory();
      for (size_t i = 0, n = (size_t)s->m_width * s->m_height; i < n; ++i) px[i] |= 0xFF000000u;
    }
    return;
  }
  if (s->m_texture && !s->IsRenderable()) {
    // A texture level's pixels as stored (its system copy was freed after upload).
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, name);
    m_boundTextures[0] = ~0u;
    m_texturesVersion = 0;
    if (f.compressed)
      glGetCompressedTexImage(target, level, s->Memory());
    else
      glGetTexImage(target, level, f.format, f.type, s->Memory());
    return;
  }
  if (f.compressed) return;
  if (target == GL_TEXTURE_2D_MULTISAMPLE) {
    // A multisampled image cannot be read with glReadPixels. Its resolved texture takes its place,
    // and the target changes with it.
    name = Resolve(s);
    target = GL_TEXTURE_2D;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, level);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, (GLsizei)s->m_width, (GLsizei)s->m_height, f.format, f.type, s->Memory());
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFbo);
  // The image's alpha channel holds what drawing wrote there. The device's X byte is reported as
  // 0xFF, so a pixel 0x00123456 comes back as 0xFF123456.
  if (s->m_format == D3DFMT_X8R8G8B8) {
    uint32_t* px = (uint32_t*)s->Memory();
    for (size_t i = 0, n = (size_t)s->m_width * s->m_height; i < n; ++i) px[i] |= 0xFF000000u;
  }
}

void GLBackend::BufferCreate(D3D9Buffer* b) {
  glGenBuffers(1, &b->m_gpu);
  // Index buffers are also filled through GL_ARRAY_BUFFER. The element binding belongs to the
  // vertex array object, so using it here would change what m_boundElements records.
  glBindBuffer(GL_ARRAY_BUFFER, b->m_gpu);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)b->Length(), b->HasSystemCopy() ? b->m_memory.data() : nullptr,
               (b->m_usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

void GLBackend::BufferDestroy(D3D9Buffer* b) {
  if (!m_ready || !b->m_gpu) return;
  // Forgotten before deletion: a new buffer given the same name would look already set up, and the
  // vertex array would go on pointing at the old storage.
  if (m_layoutBuffer == b->m_gpu) m_layoutBuffer = ~0u;
  if (m_boundElements == b->m_gpu) m_boundElements = ~0u;
  glDeleteBuffers(1, &b->m_gpu);
  b->m_gpu = 0;
}

void GLBackend::BufferUpload(D3D9Buffer* b, UINT begin, UINT end, bool discard) {
  BufferWrite(b, begin, end, discard, b->m_memory.data() + begin);
}

// data points at the byte for begin, not at the start of the buffer; BufferUpload adds that offset
// itself. end is exclusive, and an empty range writes nothing.
void GLBackend::BufferWrite(D3D9Buffer* b, UINT begin, UINT end, bool discard, const void* data) {
  glBindBuffer(GL_ARRAY_BUFFER, b->m_gpu);
  // New storage under the same name lets queued draws finish with the old contents, so the caller
  // does not wait for them. Bytes outside begin to end are undefined afterwards.
  if (discard)
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)b->Length(), nullptr,
                 (b->m_usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (end > begin) glBufferSubData(GL_ARRAY_BUFFER, begin, end - begin, data);
}

// --- targets and state -------------------------------------------------------

// Without colour (draws that write none, clears of depth or stencil), a
// target texture not given storage yet is left out while a depth surface is
// bound, so depth-only passes (shadow casters) give it none.
void GLBackend::BindTargets(D3D9DeviceState& st, bool colour) {
  IDirect3DSurface9* want[5] = {st.renderTargets[0], st.renderTargets[1], st.renderTargets[2], st.renderTargets[3],
                                st.depthStencil};
  // The last condition covers a depth-only pass followed by a draw with colour into the same
  // targets: the pointers match, yet a colour target was left out and has to be attached now.
  if (m_targetsValid && memcmp(want, m_boundTargets, sizeof(want)) == 0 && !(colour && m_targetsWithoutColour))
    return;
  glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
  GLenum buffers[4];
  GLsizei n = 0;
  m_targetsWithoutColour = false;
  for (int i = 0; i < 4; ++i) {
    IDirect3DSurface9* s = want[i];
    if (!colour && want[4] && StoragePending(s)) {
      s = nullptr;
      m_targetsWithoutColour = true;
    }
    Attach(GL_COLOR_ATTACHMENT0 + i, s);
    // Output i goes to attachment i, with GL_NONE for gaps. Targets in slots 0 and 2 give n = 3
    // and the list {0, none, 2}, so the shader's third output still reaches slot 2.
    buffers[i] = s ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (s) n = i + 1;
  }
  glDrawBuffers(std::max<GLsizei>(n, 1), buffers);
  glReadBuffer(n ? GL_COLOR_ATTACHMENT0 : GL_NONE);  // a depth-only framebuffer is complete everywhere
  IDirect3DSurface9* d = want[4];
  bool stencil = d && d->m_format != D3DFMT_D16 && d->m_format != D3DFMT_D16_LOCKABLE;
  // Clears both points first. A D16 surface is attached to depth alone, and the stencil part of an
  // earlier D24S8 surface would otherwise stay beside it.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (d) Attach(stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, d);
  memcpy(m_boundTargets, want, sizeof(want));
  m_targetsValid = true;
}

// The system copies no longer match the driver's images, so the next lock has to download. Targets
// are marked even if the draw covered no pixel, since that is not known here.
void GLBackend::MarkTargetsWritten(D3D9DeviceState& st) {
  for (IDirect3DSurface9* s : st.renderTargets)
    if (s) s->m_memoryStale = true;
}

// Sends the raster state that differs from the shadow. The caller records rasterVersion
// afterwards. Arguments of a disabled feature are not compared or sent, so they go out when it is
// next enabled.
void GLBackend::ApplyRenderStates(const D3D9DeviceState& st) {
  if (m_appliedVersion == 0) m_rasterSent.clear();  // changed behind the shadow
  RasterSent& sent = m_rasterSent;
  const DWORD* rs = st.s.renderStates;
  const D3DVIEWPORT9& v = st.s.viewport;
  // Y passes through unchanged: row 0 of the image is the top row, and OpenGL counts from row 0,
  // so the device's distance from the top is the right number. The scissor rectangle works the
  // same way.
  if (sent.Changed(RC_VIEWPORT, v.X, v.Y, v.Width, v.Height))
    glViewport((GLint)v.X, (GLint)v.Y, (GLsizei)v.Width, (GLsizei)v.Height);
  if (sent.Changed(RC_DEPTH_RANGE, AsDword(v.MinZ), AsDword(v.MaxZ))) glDepthRange(v.MinZ, v.MaxZ);
  // Without a depth surface the test is off whatever ZENABLE says, and the depth mask follows it,
  // so ZWRITEENABLE alone never enables writes.
  bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && st.depthStencil;
  GLEnable(GL_DEPTH_TEST, depth);
  const GLenum depthFunc = GLCompare(rs[D3DRS_ZFUNC]);
  if (sent.Changed(RC_DEPTH_FUNC, depthFunc)) glDepthFunc(depthFunc);
  const GLboolean depthMask = depth && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE;
  if (sent.Changed(RC_DEPTH_MASK, depthMask)) glDepthMask(depthMask);
  DWORD cull = rs[D3DRS_CULLMODE];
  GLEnable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  // The device's clockwise is OpenGL's counter-clockwise once y is flipped.
  const GLenum cullFace = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
  if (sent.Changed(RC_CULL_FACE, cullFace)) glCullFace(cullFace);
  const GLenum polygonMode = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                             : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                     : GL_FILL;
  if (sent.Changed(RC_POLYGON_MODE, polygonMode)) glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
  bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  GLEnable(GL_BLEND, blend);
  if (blend) {
    GLenum src = GLBlend(rs[D3DRS_SRCBLEND]), dst = GLBlend(rs[D3DRS_DESTBLEND]);
    // These source modes set both factors at once; the device's DESTBLEND value is ignored with
    // them.
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
    GLenum srcA = src, dstA = dst, op = GLBlendOp(rs[D3DRS_BLENDOP]), opA = op;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      srcA = GLBlend(rs[D3DRS_SRCBLENDALPHA]);
      dstA = GLBlend(rs[D3DRS_DESTBLENDALPHA]);
      opA = GLBlendOp(rs[D3DRS_BLENDOPALPHA]);
    }
    if (sent.Changed(RC_BLEND_FUNC, src, dst, srcA, dstA)) glBlendFuncSeparate(src, dst, srcA, dstA);
    if (sent.Changed(RC_BLEND_EQUATION, op, opA)) glBlendEquationSeparate(op, opA);
    if (sent.Changed(RC_BLEND_COLOR, rs[D3DRS_BLENDFACTOR])) {
      float bf[4];
      ColorToFloats(rs[D3DRS_BLENDFACTOR], bf);
      glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    }
  }
  // The bits run red, green, blue, alpha from the lowest, so 0x7 writes colour and leaves the
  // target's alpha untouched.
  DWORD cw = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  if (sent.Changed(RC_COLOR_MASK, cw)) glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
  bool stencil = rs[D3DRS_STENCILENABLE] && st.depthStencil;
  GLEnable(GL_STENCIL_TEST, stencil);
  if (stencil) {
    GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    GLuint mask = rs[D3DRS_STENCILMASK];
    const GLenum func = GLCompare(rs[D3DRS_STENCILFUNC]), fail = GLStencilOp(rs[D3DRS_STENCILFAIL]),
                 zfail = GLStencilOp(rs[D3DRS_STENCILZFAIL]), pass = GLStencilOp(rs[D3DRS_STENCILPASS]);
    // The back face takes the front face's settings unless two-sided mode is on. Both faces share
    // the reference value and read mask.
    GLenum backFunc = func, backFail = fail, backZfail = zfail, backPass = pass;
    if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
      backFunc = GLCompare(rs[D3DRS_CCW_STENCILFUNC]);
      backFail = GLStencilOp(rs[D3DRS_CCW_STENCILFAIL]);
      backZfail = GLStencilOp(rs[D3DRS_CCW_STENCILZFAIL]);
      backPass = GLStencilOp(rs[D3DRS_CCW_STENCILPASS]);
    }
    if (sent.Changed(RC_STENCIL_FRONT_FUNC, func, (uint32_t)ref, mask)) glStencilFuncSeparate(GL_FRONT, func, ref, mask);
    if (sent.Changed(RC_STENCIL_FRONT_OP, fail, zfail, pass)) glStencilOpSeparate(GL_FRONT, fail, zfail, pass);
    if (sent.Changed(RC_STENCIL_BACK_FUNC, backFunc, (uint32_t)ref, mask))
      glStencilFuncSeparate(GL_BACK, backFunc, ref, mask);
    if (sent.Changed(RC_STENCIL_BACK_OP, backFail, backZfail, backPass))
      glStencilOpSeparate(GL_BACK, backFail, backZfail, backPass);
  }
  if (sent.Changed(RC_STENCIL_MASK, rs[D3DRS_STENCILWRITEMASK])) glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
  GLEnable(GL_SCISSOR_TEST, scissor);
  if (scissor) {
    const RECT& r = st.s.scissor;
    const GLsizei w = std::max<LONG>(0, r.right - r.left), h = std::max<LONG>(0, r.bottom - r.top);
    if (sent.Changed(RC_SCISSOR, (uint32_t)r.left, (uint32_t)r.top, (uint32_t)w, (uint32_t)h))
      glScissor(r.left, r.top, w, h);
  }
  // Both states hold float bits. A bias of 0.0001 becomes about 1678 steps, because 16777215 is
  // the largest value of a 24-bit depth buffer.
  float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  bool offset = bias != 0.0f || slope != 0.0f;
  GLEnable(GL_POLYGON_OFFSET_FILL, offset);
  // The device's bias is in depth units; OpenGL's in steps of the 24-bit buffer.
  if (offset && sent.Changed(RC_POLYGON_OFFSET, rs[D3DRS_SLOPESCALEDEPTHBIAS], rs[D3DRS_DEPTHBIAS]))
    glPolygonOffset(slope, bias * 16777215.0f);
}

// Returns the fixed-function program for the state, bound and ready for UploadUniforms, building
// it the first time its key is seen. The shortcut compares the primitive type only as point list
// or not, which is the one difference it makes to the program: a triangle strip after a triangle
// list reuses it, while a point list goes through the key.
Program* GLBackend::ProgramFor(const D3D9DeviceState& st, D3DPRIMITIVETYPE type) {
  if (m_program && m_programVersion == st.programVersion &&
      (m_programType == type || (type != D3DPT_POINTLIST && m_programType != D3DPT_POINTLIST)))
    return m_program;
  D3D9FfpKey key;
  D3D9_BuildFfpKey(st, type, &key);
  // The key is compared byte by byte, padding included. D3D9_BuildFfpKey must therefore leave no
  // byte unset, or equal states would get different keys and compile the same program again.
  std::string k((const char*)&key, sizeof(key));
  auto it = m_programs.find(k);
  Program* p;
  if (it != m_programs.end()) {
    p = &it->second;
  } else {
    std::string vs = D3D9_FfpVertexSource(key), fs = D3D9_FfpFragmentSource(key);
    auto compile = [](GLenum kind, const std::string& src) {
      GLuint s = glCreateShader(kind);
      const char* text = src.c_str();
      glShaderSource(s, 1, &text, nullptr);
      glCompileShader(s);
      GLint ok = 0;
      glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof(log), nullptr, log);
        fprintf(stderr, "d3d9: generated shader failed to compile: %s\n%s\n", log, src.c_str());
      }
      return s;
    };
    // Tells Present that the compiler's tables exist again and can be released at the end of this
    // frame.
    m_userPrograms.compilerUsed = true;
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    Program np;
    np.id = glCreateProgram();
    glAttachShader(np.id, v);
    glAttachShader(np.id, f);
    // Takes effect only at the next link, so it has to stand before glLinkProgram.
    glBindFragDataLocation(np.id, 0, "oColor");
    glLinkProgram(np.id);
    glDetachShader(np.id, v);
    glDetachShader(np.id, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(np.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(np.id, sizeof(log), nullptr, log);
      fprintf(stderr, "d3d9: generated program failed to link: %s\n", log);
    }
    // glUniform1i writes into the current program, so the new one is made current before its
    // texture units are assigned below.
    glUseProgram(np.id);
// The member name doubles as the GLSL uniform name; renaming one without the other gives location
// -1 and the value silently stops arriving.
#define Z_LOC(name) np.name = glGetUniformLocation(np.id, #name)
    Z_LOC(uWorldView); Z_LOC(uProj); Z_LOC(uNormalMat); Z_LOC(uViewport); Z_LOC(uHalfPixel); Z_LOC(uTexMat);
    Z_LOC(uMatDiffuse); Z_LOC(uMatAmbient); Z_LOC(uMatSpecular); Z_LOC(uMatEmissive); Z_LOC(uMatPower);
    Z_LOC(uAmbient); Z_LOC(uLightDiffuse); Z_LOC(uLightSpecular); Z_LOC(uLightAmbient); Z_LOC(uLightPos);
    Z_LOC(uLightDir); Z_LOC(uLightAtt); Z_LOC(uLightSpot); Z_LOC(uFog); Z_LOC(uPoint); Z_LOC(uPointScale);
    Z_LOC(uTFactor); Z_LOC(uStageConst); Z_LOC(uFogColor); Z_LOC(uAlphaRef);
#undef Z_LOC
    for (int i = 0; i < 8; ++i) {
      // uTex0 to uTex7 read units 0 to 7, the units BindTextures fills by stage. The assignment
      // stays in the program, so it is made once.
      GLint loc = glGetUniformLocation(np.id, ("uTex" + std::to_string(i)).c_str());
      if (loc >= 0) glUniform1i(loc, i);
    }
    p = &m_programs.emplace(k, np).first->second;
    m_program = nullptr;
  }
  if (p != m_program) {
    glUseProgram(p->id);
    m_program = p;
  }
  m_programVersion = st.programVersion;
  m_programType = type;
  return p;
}

// The program must be current, which ProgramFor has just ensured. Returning to a program after the
// state changed uploads again, because its own stamp is older, even if another program already had
// these values.
void GLBackend::UploadUniforms(Program& p, const D3D9DeviceState& st) {
  if (p.stamp == st.uniformVersion) return;
  p.stamp = st.uniformVersion;
  const D3D9StateSnapshot& s = st.s;
  const DWORD* rs = s.renderStates;
  D3DMATRIX wv;
  MatMul(s.transforms[D3D9_TRANSFORM_WORLD], s.transforms[D3D9_TRANSFORM_VIEW], &wv);
  // The device's matrices are row-major and multiply row vectors. Passed without transposing,
  // their rows become GLSL columns, so matrix * vector in the shader gives the same result as
  // vector * matrix on the device.
  glUniformMatrix4fv(p.uWorldView, 1, GL_FALSE, &wv.m[0][0]);
  glUniformMatrix4fv(p.uProj, 1, GL_FALSE, &s.transforms[D3D9_TRANSFORM_PROJECTION].m[0][0]);
  if (p.uNormalMat >= 0) {
    float nm[9];
    NormalMatrix(wv, nm);
    glUniformMatrix3fv(p.uNormalMat, 1, GL_FALSE, nm);
  }
  const D3DVIEWPORT9& v = s.viewport;
  // At least 1, so that an empty viewport does not divide by zero.
  float vw = (float)std::max<DWORD>(v.Width, 1), vh = (float)std::max<DWORD>(v.Height, 1);
  // For vertices already in screen space: 2 / width is the clip-space size of one pixel. A 640x480
  // viewport gives 0.003125 and about 0.00417, and the half-pixel shift below is half of each.
  glUniform4f(p.uViewport, (float)v.X, (float)v.Y, 2.0f / vw, 2.0f / vh);
  glUniform2f(p.uHalfPixel, 1.0f / vw, 1.0f / vh);
  // Reads eight matrices in a row from memory, so the texture transforms must stay next to each
  // other in the transforms array.
  if (p.uTexMat >= 0) glUniformMatrix4fv(p.uTexMat, 8, GL_FALSE, &s.transforms[D3D9_TRANSFORM_TEXTURE0].m[0][0]);
  const D3DMATERIAL9& m = s.material;
  glUniform4fv(p.uMatDiffuse, 1, &m.Diffuse.r);
  glUniform4fv(p.uMatAmbient, 1, &m.Ambient.r);
  glUniform4fv(p.uMatSpecular, 1, &m.Specular.r);
  glUniform4fv(p.uMatEmissive, 1, &m.Emissive.r);
  glUniform1f(p.uMatPower, m.Power);
  float c[4];
  ColorToFloats(rs[D3DRS_AMBIENT], c);
  glUniform4fv(p.uAmbient, 1, c);
  // uLightDiffuse stands for the whole light group: a program without it is taken to use none of
  // the light arrays, and the work is skipped.
  if (p.uLightDiffuse >= 0) {
    float dif[32], spe[32], amb[32], pos[24], dir[24], att[32], spot[24];
    const D3DMATRIX& view = s.transforms[D3D9_TRANSFORM_VIEW];
    for (int i = 0; i < 8; ++i) {
      const D3DLIGHT9& l = s.lights[i];
      memcpy(dif + i * 4, &l.Diffuse, 16);
      memcpy(spe + i * 4, &l.Specular, 16);
      memcpy(amb + i * 4, &l.Ambient, 16);
      const D3DVECTOR& P = l.Position;
      const D3DVECTOR& D = l.Direction;
      for (int j = 0; j < 3; ++j) {
        // Lights are moved into view space, where the shader has its vertices. The position picks
        // up the view matrix's translation row; the direction must not, or moving the camera would
        // turn directional lights.
        pos[i * 3 + j] = P.x * view.m[0][j] + P.y * view.m[1][j] + P.z * view.m[2][j] + view.m[3][j];
        dir[i * 3 + j] = D.x * view.m[0][j] + D.y * view.m[1][j] + D.z * view.m[2][j];
      }
      att[i * 4 + 0] = l.Attenuation0;
      att[i * 4 + 1] = l.Attenuation1;
      att[i * 4 + 2] = l.Attenuation2;
      att[i * 4 + 3] = l.Range;
      // The cone angles are full angles, while a shader compares the cosine of the angle from the
      // axis. A Theta of 90 degrees becomes cos(45 degrees) = 0.707.
      spot[i * 3 + 0] = std::cos(l.Theta * 0.5f);
      spot[i * 3 + 1] = std::cos(l.Phi * 0.5f);
      spot[i * 3 + 2] = l.Falloff;
    }
    glUniform4fv(p.uLightDiffuse, 8, dif);
    glUniform4fv(p.uLightSpecular, 8, spe);
    glUniform4fv(p.uLightAmbient, 8, amb);
    glUniform3fv(p.uLightPos, 8, pos);
    glUniform3fv(p.uLightDir, 8, dir);
    glUniform4fv(p.uLightAtt, 8, att);
    glUniform3fv(p.uLightSpot, 8, spot);
  }
  glUniform4f(p.uFog, AsFloat(rs[D3DRS_FOGSTART]), AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY]), 0.0f);
  glUniform4f(p.uPoint, AsFloat(rs[D3DRS_POINTSIZE]), AsFloat(rs[D3DRS_POINTSIZE_MIN]), AsFloat(rs[D3DRS_POINTSIZE_MAX]),
              vh);
  glUniform3f(p.uPointScale, AsFloat(rs[D3DRS_POINTSCALE_A]), AsFloat(rs[D3DRS_POINTSCALE_B]),
              AsFloat(rs[D3DRS_POINTSCALE_C]));
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], c);
  glUniform4fv(p.uTFactor, 1, c);
  if (p.uStageConst >= 0) {
    float sc[32];
    for (int i = 0; i < 8; ++i) ColorToFloats(s.stageStates[i][D3DTSS_CONSTANT], sc + i * 4);
    glUniform4fv(p.uStageConst, 8, sc);
  }
  ColorToFloats(rs[D3DRS_FOGCOLOR], c);
  glUniform4fv(p.uFogColor, 1, c);
  // Left on the 0 to 255 scale, so a reference of 0x80 arrives as 128.0.
  glUniform1f(p.uAlphaRef, (float)(rs[D3DRS_ALPHAREF] & 0xFF));
}

void GLBackend::BindTextures(const D3D9DeviceState& st) {
  // Storage is made for every stage before any is bound. MakeLevels binds on unit 0, so making the
  // levels of stage 3 inside the next loop would knock out the texture just bound for stage 0.
  for (GLuint i = 0; i < D3D9_STAGE_COUNT; ++i)
    if (IDirect3DBaseTexture9* t = st.s.textures[i]; t && t->m_storagePending) MakeLevels(t);
  for (GLuint i = 0; i < D3D9_STAGE_COUNT; ++i) {
    IDirect3DBaseTexture9* t = st.s.textures[i];
    GLuint name = t ? t->m_gpu : 0;
    if (m_boundTextures[i] != name) {
      glActiveTexture(GL_TEXTURE0 + i);
      const GLenum target = t ? TextureTarget(t) : GL_TEXTURE_2D;
      // A unit has a separate binding for each target, but m_boundTextures keeps one name for it.
      // Clearing the other targets keeps the unit to the single texture that name describes.
      for (GLenum other : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D})
        if (other != target) glBindTexture(other, 0);
      glBindTexture(target, name);
      m_boundTextures[i] = name;
    }
    if (!t) continue;
    if (t->m_gpu && t->m_baseLevel != t->m_lod) {
      // SetLOD: the most detailed level sampled, with or without mip filtering.
      glActiveTexture(GL_TEXTURE0 + i);
      glTexParameteri(TextureTarget(t), GL_TEXTURE_BASE_LEVEL, (GLint)t->m_lod);
      t->m_baseLevel = t->m_lod;
    }
    const DWORD* ss = st.s.samplerStates[i];
    // Part of the comparison because the filter chosen below depends on it: the same sampler
    // states give GL_LINEAR for a one-level texture and a mipmap filter for one with more.
    bool mips = t->m_levels > 1;
    if (m_samplerKnown[i] && m_samplerMip[i] == mips &&
        memcmp(m_samplerApplied[i], ss, sizeof(m_samplerApplied[i])) == 0)
      continue;
    GLuint sm = m_samplers[i];
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLAddress(ss[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLAddress(ss[D3DSAMP_ADDRESSV]));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLAddress(ss[D3DSAMP_ADDRESSW]));
    // The device's filter numbers rise from none and point to linear, with anisotropic above, so
    // anything beyond linear is sampled as linear.
    bool magLinear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR, minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    GLenum minf = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mips && ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
      minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mips && ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
      minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minf);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    // The device's MAXMIPLEVEL names the most detailed level allowed, and that is OpenGL's minimum
    // level of detail because levels count upward as they shrink. A value of 2 keeps levels 0 and
    // 1 from being used.
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, (float)ss[D3DSAMP_MAXMIPLEVEL]);
    float border[4];
    ColorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    memcpy(m_samplerApplied[i], ss, sizeof(m_samplerApplied[i]));
    m_samplerKnown[i] = true;
    m_samplerMip[i] = mips;
  }
}

// The buffer of this ring must already be bound to target. align may be any size, such as a vertex
// stride, so rounding is by division and not by a mask: with 100 bytes used and an align of 24 the
// copy starts at 120.
GLintptr GLBackend::StreamWrite(GLenum target, StreamRing& ring, const void* data, size_t bytes, size_t align) {
  constexpr GLsizeiptr kRingBytes = 1 << 20;
  if (align == 0) align = 1;
  GLsizeiptr at = (ring.used + (GLsizeiptr)align - 1) / (GLsizeiptr)align * (GLsizeiptr)align;
  if (ring.size == 0 || at + (GLsizeiptr)bytes > ring.size) {
    // Full: fresh storage (draws still reading the old one keep it).
    ring.size = std::max(ring.size, kRingBytes);
    while (ring.size < (GLsizeiptr)bytes) ring.size *= 2;
    glBufferData(target, ring.size, nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  if (bytes) {
    // Nothing queued reads this range since the storage was replaced.
    void* p = glMapBufferRange(target, at, (GLsizeiptr)bytes,
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (p) {
      memcpy(p, data, bytes);
      glUnmapBuffer(target);
    } else {
      glBufferSubData(target, at, (GLsizeiptr)bytes, data);
    }
  }
  ring.used = at + (GLsizeiptr)bytes;
  return at;
}

// Describes an interleaved vertex to the vertex array by walking the FVF bits in the order the
// fields lie in memory. Locations are fixed: 0 position, 1 normal, 2 point size, 3 and 4 colours,
// 5 to 12 texture coordinates, 13 blend weights. The shaders must use the same numbers.
void GLBackend::SetupVertexLayout(GLuint buffer, DWORD fvf, UINT stride, size_t base) {
  if (buffer == m_layoutBuffer && fvf == m_layoutFvf && stride == m_layoutStride && base == m_layoutBase) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  m_layoutBuffer = buffer;
  m_layoutFvf = fvf;
  m_layoutStride = stride;
  m_layoutBase = base;
  // Attributes of the previous format are switched off first, since one left on would read from a
  // buffer that may be gone or too short.
  for (GLuint i = 0; i < 14; ++i) glDisableVertexAttribArray(i);
  size_t off = base;
  auto attrib = [&](GLuint loc, GLint n, GLenum type, bool norm, size_t bytes) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, n, type, norm ? GL_TRUE : GL_FALSE, (GLsizei)stride, (const void*)off);
    // off moves on by the bytes the field takes in the vertex, which can be more than the shader
    // reads. Calls to attrib must therefore stay in memory order.
    off += bytes;
  };
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == D3DFVF_XYZRHW || pos == D3DFVF_XYZW) attrib(0, 4, GL_FLOAT, false, 16);
  else if (pos) {
    attrib(0, 3, GL_FLOAT, false, 12);
    if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) {
      // Blend weights: the first four reach GLSL as iBlendWeight.
      const GLint weights = (GLint)((pos - D3DFVF_XYZB1) / 2 + 1);
      attrib(13, std::min(weights, 4), GL_FLOAT, false, (size_t)weights * 4);
    }
  }
  if (fvf & D3DFVF_NORMAL) attrib(1, 3, GL_FLOAT, false, 12);
  if (fvf & D3DFVF_PSIZE) attrib(2, 1, GL_FLOAT, false, 4);
  // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA as the size puts it in order,
  // and OpenGL accepts that only with normalized unsigned bytes of this kind.
  if (fvf & D3DFVF_DIFFUSE) attrib(3, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
  if (fvf & D3DFVF_SPECULAR) attrib(4, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
  UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < sets; ++i) {
    // Two bits per set, starting at bit 16, choose the number of floats. The code is not the
    // count: 0 means two, 1 three, 2 four and 3 one, so a set coded 1 takes 12 bytes.
    static const GLint kCount[4] = {2, 3, 4, 1};
    GLint n = kCount[(fvf >> (16 + i * 2)) & 3];
    attrib(5 + i, n, GL_FLOAT, false, (size_t)n * 4);
  }
}

// --- operations --------------------------------------------------------------

void GLBackend::Clear(D3D9DeviceState& st, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  const D3DVIEWPORT9& v = st.s.viewport;
  // The area a clear may touch is the viewport, cut by the scissor rectangle when that test is on.
  // It can turn out empty, and each rectangle is checked for that below.
  LONG vx1 = (LONG)v.X, vy1 = (LONG)v.Y, vx2 = (LONG)(v.X + v.Width), vy2 = (LONG)(v.Y + v.Height);
  if (st.s.renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& s = st.s.scissor;
    vx1 = std::max(vx1, s.left), vy1 = std::max(vy1, s.top), vx2 = std::min(vx2, s.right), vy2 = std::min(vy2, s.bottom);
  }
  // A whole clear of a lone target without storage is kept for when the
  // storage is made (a shadow pass's target whose colour nothing reads).
  IDirect3DSurface9* rt = st.renderTargets[0];
  if ((flags & D3DCLEAR_TARGET) && StoragePending(rt) && !st.renderTargets[1] && !st.renderTargets[2] &&
      !st.renderTargets[3]) {
    bool whole = vx1 <= 0 && vy1 <= 0 && vx2 >= (LONG)rt->m_width && vy2 >= (LONG)rt->m_height;
    // Each rectangle must cover the whole target for the clear to be put off; with no rectangles
    // the area from above decides. A later whole clear simply replaces the colour kept here.
    for (DWORD i = 0; i < count && whole; ++i)
      whole = rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= (LONG)rt->m_width &&
              rects[i].y2 >= (LONG)rt->m_height;
    if (whole) {
      rt->m_clearPending = true;
      rt->m_pendingClearColor = color;
      rt->m_memoryStale = true;  // a lock reads the clear back
      flags &= ~(DWORD)D3DCLEAR_TARGET;
      // The depth and stencil part cannot wait. With it still to do the call goes on without the
      // colour flag, so BindTargets leaves the target out and its storage stays unmade.
      if (!(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || !st.depthStencil) return;
    }
  }
  BindTargets(st, (flags & D3DCLEAR_TARGET) != 0);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    // glClear obeys the write masks, so a colour, depth or stencil mask left closed by the last
    // draw would block the clear. Each one is opened only for the planes being cleared.
    glColorMask(1, 1, 1, 1);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glClearDepth(z);
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glClearStencil((GLint)stencil);
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // glClear ignores the viewport, so the scissor rectangle is what confines each clear. With a 640
  // wide viewport, a rectangle from 600 to 700 is cut to 600 to 640.
  GLEnable(GL_SCISSOR_TEST, true);
  D3DRECT whole{vx1, vy1, vx2, vy2};
  if (count == 0) {
    count = 1;
    rects = &whole;
  }
  for (DWORD i = 0; i < count; ++i) {
    LONG x1 = std::max(rects[i].x1, vx1), y1 = std::max(rects[i].y1, vy1);
    LONG x2 = std::min(rects[i].x2, vx2), y2 = std::min(rects[i].y2, vy2);
    if (x2 <= x1 || y2 <= y1) continue;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(mask);
  }
  if (flags & D3DCLEAR_TARGET) MarkTargetsWritten(st);
  m_appliedVersion = 0;  // masks and scissor were changed behind the state
}

// Brings the context up to date with the state and issues one draw. Order matters: targets come
// first because giving them storage can disturb raster and texture state, the program comes before
// its uniforms, and the vertex layout is set just before the draw call that reads it.
void GLBackend::Draw(D3D9DeviceState& st, const D3D9DrawCall& call) {
  BindTargets(st, (st.s.renderStates[D3DRS_COLORWRITEENABLE] & 0xF) != 0);
  if (m_appliedVersion != st.rasterVersion) {
    ApplyRenderStates(st);
    m_appliedVersion = st.rasterVersion;
  }
  if (st.program) {
    // A program that failed to build draws nothing.
    if (!D3D9GL_BuildProgram(m_userPrograms, st.program)) return;
    D3D9GL_UseProgram(m_userPrograms, st.program, st, m_userProgram != st.program);
    m_userProgram = st.program;
    // The user program has replaced the fixed-function one in the context. Null makes ProgramFor
    // bind again at the next fixed-function draw, even if the state version has not changed.
    m_program = nullptr;
  } else {
    m_userProgram = nullptr;
    Program* p = ProgramFor(st, call.type);
    UploadUniforms(*p, st);
  }
  if (m_texturesVersion != st.textureVersion) {
    BindTextures(st);
    // Recorded after BindTextures because making levels inside it resets the field to 0.
    m_texturesVersion = st.textureVersion;
  }
  if (m_appliedVersion != st.rasterVersion) {  // a texture given its levels here may have cleared them
    ApplyRenderStates(st);
    m_appliedVersion = st.rasterVersion;
  }
  const D3D9StateSnapshot& s = st.s;
  GLenum mode = GLPrimitive(call.type);
  if (call.upVertices) {
    // Indices count from the start of the caller's array, so vertices before minIndex are copied
    // too to keep them valid. With minIndex 10 and numVertices 20, 30 vertices go into the ring.
    UINT vertexCount = call.indexed ? call.minIndex + call.numVertices : call.vertexCount;
    glBindBuffer(GL_ARRAY_BUFFER, m_upVertices.name);
    const GLintptr at = StreamWrite(GL_ARRAY_BUFFER, m_upVertices, call.upVertices,
                                    (size_t)vertexCount * call.upStride, call.upStride);
    // The copy starts on a whole vertex, so the layout keeps base 0 and the
    // draw starts at that vertex.
    const GLint first = call.upStride ? (GLint)(at / (GLintptr)call.upStride) : 0;
    SetupVertexLayout(m_upVertices.name, s.fvf, call.upStride, 0);
    if (call.indexed) {
      size_t width = call.upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndices.name);
      m_boundElements = m_upIndices.name;
      // Aligned to the index width, as OpenGL wants index offsets to be a multiple of it. The
      // indices themselves are unchanged, and first is added to each as the base vertex.
      const GLintptr indexAt =
          StreamWrite(GL_ELEMENT_ARRAY_BUFFER, m_upIndices, call.upIndices, call.vertexCount * width, width);
      glDrawElementsBaseVertex(mode, (GLsizei)call.vertexCount, width == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               (const void*)indexAt, first);
    } else {
      glDrawArrays(mode, first, (GLsizei)call.vertexCount);
    }
  } else {
    // The state must have a stream set, and an index buffer for an indexed draw; neither pointer
    // is tested here.
    SetupVertexLayout(s.stream->m_gpu, s.fvf, s.streamStride, s.streamOffset);
    if (call.indexed) {
      size_t width = s.indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
      if (m_boundElements != s.indices->m_gpu) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices->m_gpu);
        m_boundElements = s.indices->m_gpu;
      }
      // The last index argument is a byte offset into the bound buffer, so start 30 with 16-bit
      // indices becomes 60.
      glDrawElementsBaseVertex(mode, (GLsizei)call.vertexCount, width == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               (const void*)(call.start * width), call.baseVertex);
    } else {
      glDrawArrays(mode, (GLint)call.start, (GLsizei)call.vertexCount);
    }
  }
  MarkTargetsWritten(st);
  if (m_chunkVertices) BoundQueuedWork(call.vertexCount);
}

void GLBackend::BoundQueuedWork(UINT vertices) {
  m_verticesQueued += vertices;
  if (m_verticesQueued < m_chunkVertices) return;
  // The count restarts from 0 and the surplus is not carried over. With chunks of 16384, three
  // draws of 6000 reach 18000, end the chunk, and the next begins empty.
  m_verticesQueued = 0;
  // The previous chunk must be drawn before this one is handed on: at most
  // two chunks' binned triangles are held at a time.
  if (m_chunkFence) {
    glClientWaitSync(m_chunkFence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(m_chunkFence);
  }
  // Marks the end of the chunk just queued; the flush then hands it to the rasterizer, so it is
  // being drawn while the next one collects.
  m_chunkFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
}

// Copies between surfaces with scaling and filtering, through a framebuffer blit. Both surfaces
// get storage first, since SurfaceImage only reports names that exist. A surface that still has
// none makes the call do nothing.
void GLBackend::Copy(IDirect3DSurface9* src, const RECT& sr, IDirect3DSurface9* dst, const RECT& dr, DWORD filter) {
  for (IDirect3DSurface9* s : {src, dst}) {
    if (s->m_texture && s->m_texture->m_storagePending) MakeLevels(s->m_texture);
    MakeSurfaceImage(s);
  }
  GLuint sn, dn;
  GLenum st, dt;
  GLint sl, dl;
  SurfaceImage(src, &sn, &st, &sl);
  SurfaceImage(dst, &dn, &dt, &dl);
  if (!sn || !dn) return;
  bool depth = D3D9_IsDepthFormat(src->m_format);
  // A multisampled colour image resolves only onto a same-sized rectangle
  // of a plain one: other copies take its resolved picture.
  if (st == GL_TEXTURE_2D_MULTISAMPLE && !depth &&
      (dt == GL_TEXTURE_2D_MULTISAMPLE || memcmp(&sr, &dr, sizeof sr) != 0)) {
    sn = Resolve(src);
    st = GL_TEXTURE_2D;
  }
  GLenum att = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, att, st, sn, sl);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
  // The attachments of m_drawFbo are taken over for the destination. Old targets are removed so
  // that they neither receive the blit nor make the framebuffer incomplete beside it.
  m_targetsValid = false;
  for (int i = 0; i < 4; ++i) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, att, dt, dn, dl);
  GLenum buf = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buf);
  glReadBuffer(buf);
  GLEnable(GL_SCISSOR_TEST, false);
  m_appliedVersion = 0;
  glColorMask(1, 1, 1, 1);
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                    depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                    filter >= D3DTEXF_LINEAR && !depth ? GL_LINEAR : GL_NEAREST);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, att, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
  dst->m_memoryStale = true;
}

// Display refreshes a present waits for: the default interval, like one,
// waits for one; two, three and four are the bits 2, 4 and 8.
int RefreshesPerPresent(UINT interval) {
  switch (interval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 1;
  }
}

void GLBackend::Present(IDirect3DSurface9* back) {
  // Straight from the back buffer (its resolved picture when multisampled)
  // onto the window, flipped: the surfaces keep their top row first.
  GLuint picture = (int)back->m_multisample >= 2 ? Resolve(back) : back->m_gpu;
  // Without an image there is nothing to show, and the call returns before the swap.
  if (!picture) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  GLEnable(GL_SCISSOR_TEST, false);
  m_appliedVersion = 0;
  glColorMask(1, 1, 1, 1);
  RECT client{};
  GetClientRect(m_device->m_window, &client);
  // At the window's own size every pixel lands on a texel's centre: the
  // nearest texel is the filtered one, at a quarter of the reads.
  const bool sameSize = (LONG)back->m_width == client.right && (LONG)back->m_height == client.bottom;
  // The destination's y runs from client.bottom down to 0, which flips the picture: in a 600 high
  // window source row 0 lands at the top edge, y = 600 in OpenGL's upward count.
  glBlitFramebuffer(0, 0, (GLint)back->m_width, (GLint)back->m_height, 0, client.bottom, client.right, 0,
                    GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  Window_SwapGLBuffers(m_device->m_window, RefreshesPerPresent(m_device->m_params.PresentationInterval));
  // Released once after the swap and only if something was compiled since the last time, so a run
  // of frames without new programs does not pay for rebuilding the tables.
  if (m_userPrograms.compilerUsed && m_canReleaseCompiler) {
    glReleaseShaderCompiler();
    m_userPrograms.compilerUsed = false;
  }
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
  m_targetsValid = false;
}

}  // namespace

// The object makes no GL calls until Init is called, and it can be destroyed without that, because
// the destructor tests m_ready.
std::unique_ptr<D3D9Backend> D3D9_CreateGLBackend() { return std::make_unique<GLBackend>(); }
