// GLSL programs of effects and shaders on OpenGL: compile, link, and the
// upload of their uniform blocks.
#include <epoxy/gl.h>

#include <cstring>

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_gl_program.h"

namespace d3d9_gl_program {

// Turns pairs of GLSL sources into linked OpenGL programs and sends their uniform values. Building
// looks first for a live program with the same source pair, then for a kept binary, and compiles
// only when both are missing. Releasing drops one user, and the last one out can leave a binary
// behind for the next build. The maps in D3D9GLPrograms carry this between calls and have to
// change together. A program must be built before it is used, with the OpenGL context current
// throughout.
GLuint Compile(GLenum kind, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(kind);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  // The info log goes away with the shader, so it is copied before the delete. Messages are
  // appended, so one log can hold the errors of both shaders.
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof(buf), nullptr, buf);
    *log += (kind == GL_VERTEX_SHADER ? "vertex: " : "pixel: ") + std::string(buf);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// A program linked from the binary kept for these sources (which it
// takes); 0 when there is none or the driver refuses it.
GLuint LoadBinary(D3D9GLPrograms& programs, const std::string& source) {
  auto kept = programs.binaries.find(source);
  if (kept == programs.binaries.end()) return 0;
  // Moved out first because the erase destroys the entry. The size taken off is what KeepBinary
  // added, binary plus key, so binaryBytes stays the sum of what is stored.
  const D3D9GLPrograms::Binary binary = std::move(kept->second);
  programs.binaryBytes -= binary.bytes.size() + source.size();
  programs.binaries.erase(kept);
  GLuint id = glCreateProgram();
  glProgramBinary(id, binary.format, binary.bytes.data(), (GLsizei)binary.bytes.size());
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  // A driver may refuse a binary, for instance after a driver update, and reports it as a failed
  // link. The entry is already gone by then, so the caller goes on to compile.
  if (ok) return id;
  glDeleteProgram(id);
  return 0;
}

// Keeps the binary of a linked program about to be deleted.
void KeepBinary(D3D9GLPrograms& programs, GLuint id, const std::string& source) {
  if (!programs.keepBinaries) return;
  GLint length = 0;
  glGetProgramiv(id, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  D3D9GLPrograms::Binary binary;
  binary.bytes.resize((size_t)length);
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(id, length, &written, &format, binary.bytes.data());
  if (written <= 0) return;
  binary.bytes.resize((size_t)written);
  binary.format = format;
  // A few KB each with their sources; the store starts again rather than
  // grow past its bound.
  const size_t bytes = binary.bytes.size() + source.size();
  // With 4,190,000 bytes held, a new 10,000 would make 4,200,000, above the bound of 4,194,304, so
  // everything is dropped and the count restarts at 10,000.
  if (programs.binaryBytes + bytes > D3D9GLPrograms::kBinaryBytesKept) {
    programs.binaries.clear();
    programs.binaryBytes = 0;
  }
  programs.binaryBytes += bytes;
  programs.binaries[source] = std::move(binary);
}

}  // namespace d3d9_gl_program

// The pointers in sourceOf lead into bySource, so both are emptied together, and binaryBytes
// returns to zero with the binaries it counts.
void D3D9GLPrograms::Clear() {
  for (auto& [source, shared] : bySource) glDeleteProgram(shared.id);
  bySource.clear();
  sourceOf.clear();
  compiled.clear();
  binaries.clear();
  binaryBytes = 0;
}

bool D3D9GL_CheckProgram(D3D9GLPrograms& programs, D3D9Program* p) {
  using namespace d3d9_gl_program;
  if (p->built) return p->linked;
  std::string source = p->vertexSource;
  // The zero byte keeps the pair unambiguous: without it "ab" + "c" and "a" + "bc" would give the
  // same key. D3D9GL_BuildProgram must form the key the same way.
  source += '\0';
  source += p->fragmentSource;
  if (programs.bySource.count(source) || programs.binaries.count(source)) return true;
  const size_t key = std::hash<std::string>()(source);
  if (programs.compiled.count(key)) return true;
  p->log.clear();
  programs.compilerUsed = true;
  GLuint v = Compile(GL_VERTEX_SHADER, p->vertexSource, &p->log);
  // Compiled even when the vertex shader failed, so the log covers both.
  GLuint f = Compile(GL_FRAGMENT_SHADER, p->fragmentSource, &p->log);
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  if (!v || !f) return false;
  // Only successes are remembered. A failing pair compiles again on the next check, which fills
  // the log again.
  programs.compiled.insert(key);
  return true;
}

bool D3D9GL_BuildProgram(D3D9GLPrograms& programs, D3D9Program* p) {
  using namespace d3d9_gl_program;
  if (p->built) return p->linked;
  // Set before the outcome is known, so a failed build is not retried on each call. It returns
  // false until D3D9GL_ReleaseProgram resets the flag.
  p->built = true;
  p->linked = false;
  p->log.clear();
  std::string source = p->vertexSource;
  source += '\0';
  source += p->fragmentSource;
  GLuint id = 0;
  auto found = programs.bySource.find(source);
  if (found != programs.bySource.end()) {
    id = found->second.id;
    ++found->second.users;
  } else if ((id = LoadBinary(programs, source)) != 0) {
    auto made = programs.bySource.emplace(std::move(source), D3D9GLPrograms::Shared{id, 1, nullptr}).first;
    programs.sourceOf[id] = &*made;
  } else {
    programs.compilerUsed = true;
    GLuint v = Compile(GL_VERTEX_SHADER, p->vertexSource, &p->log);
    GLuint f = Compile(GL_FRAGMENT_SHADER, p->fragmentSource, &p->log);
    if (!v || !f) {
      if (v) glDeleteShader(v);
      if (f) glDeleteShader(f);
      return false;
    }
    id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    static const char* kInputs[] = {"iPosition", "iNormal", "iPSize", "iDiffuse", "iSpecular", "iTex0", "iTex1",
                                    "iTex2",     "iTex3",   "iTex4",  "iTex5",    "iTex6",     "iTex7",
                                    "iBlendWeight"};
    // Locations take effect at link time, so they are bound before it. The index in the list is
    // the attribute number: iPosition is 0, iTex0 is 5 and iBlendWeight is 13.
    for (GLuint i = 0; i < 14; ++i) glBindAttribLocation(id, i, kInputs[i]);
    glBindFragDataLocation(id, 0, "oColor");
    glLinkProgram(id);
    // Detached, the shader objects (their source and, compiled, their IR)
    // are freed now rather than with the program.
    glDetachShader(id, v);
    glDetachShader(id, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048] = {};
      glGetProgramInfoLog(id, sizeof(buf), nullptr, buf);
      p->log += "link: " + std::string(buf);
      glDeleteProgram(id);
      return false;
    }
    auto made = programs.bySource.emplace(std::move(source), D3D9GLPrograms::Shared{id, 1, nullptr}).first;
    programs.sourceOf[id] = &*made;
  }
  p->gpu = id;
  p->linked = true;
  p->halfPixelLocation = glGetUniformLocation(id, "z_HalfPixel");
  p->alphaTestLocation = glGetUniformLocation(id, "z_AlphaTest");
  // No real value is negative, so -1 in the first element makes the next use send both helpers.
  // Likewise 0 lies below the block's starting version of 1.
  p->halfPixel[0] = p->alphaTest[0] = -1;
  p->uploaded = 0;
  p->locations.clear();
  return true;
}

void D3D9GL_ReleaseProgram(D3D9GLPrograms& programs, D3D9Program* p) {
  if (p->gpu) {
    auto source = programs.sourceOf.find(p->gpu);
    if (source == programs.sourceOf.end()) {
      glDeleteProgram(p->gpu);
    } else {
      D3D9GLPrograms::Shared& shared = source->second->second;
      // The program may be deleted after this, so no pointer to it may stay behind.
      if (shared.last == p) shared.last = nullptr;
      if (--shared.users <= 0) {
        // The binary has to be read while the program still exists. The key lives inside the
        // bySource entry, so that entry is erased only after its last use, and sourceOf is erased
        // by iterator.
        d3d9_gl_program::KeepBinary(programs, p->gpu, source->second->first);
        glDeleteProgram(p->gpu);
        programs.bySource.erase(programs.bySource.find(source->second->first));
        programs.sourceOf.erase(source);
      }
    }
  }
  p->gpu = 0;
  p->built = p->linked = false;
  p->locations.clear();
}

void D3D9GL_UseProgram(D3D9GLPrograms& programs, D3D9Program* p, const D3D9DeviceState& st, bool bind) {
  using namespace d3d9_gl_program;
  // Uniform calls act on the current program, so a caller passing false must already have this one
  // bound.
  if (bind) {
    glUseProgram(p->gpu);
    // Another user of the shared program left its own values in it.
    auto source = programs.sourceOf.find(p->gpu);
    if (source != programs.sourceOf.end()) {
      D3D9GLPrograms::Shared& shared = source->second->second;
      if (shared.last != p) {
        p->uploaded = 0;
        p->halfPixel[0] = p->alphaTest[0] = -1;
        shared.last = p;
      }
    }
  }
  const D3D9UniformBlock* block = p->block;
  // Building clears the locations, so the first use with a block looks them up by name and then
  // sends all values.
  if (block && p->locations.size() != block->uniforms.size()) {
    p->locations.resize(block->uniforms.size());
    for (size_t i = 0; i < block->uniforms.size(); ++i)
      p->locations[i] = glGetUniformLocation(p->gpu, block->uniforms[i].name.c_str());
    p->uploaded = 0;
  }
  if (block && p->uploaded != block->version) {
    p->uploaded = block->version;
    for (size_t i = 0; i < block->uniforms.size(); ++i) {
      GLint loc = p->locations[i];
      // The linker drops uniforms the shaders do not use, and their location is -1.
      if (loc < 0) continue;
      const D3D9Uniform& u = block->uniforms[i];
      const GLsizei n = (GLsizei)u.count;
      const float* fv = (const float*)u.words.data();
      const GLint* iv = (const GLint*)u.words.data();
      if (u.type != D3D9_UNIFORM_FLOAT) {
        glUniform1iv(loc, n, iv);
      } else if (u.rows == 4 && u.columns == 4) {
        glUniformMatrix4fv(loc, n, GL_FALSE, fv);
      } else {
        switch (u.columns) {
          case 1: glUniform1fv(loc, n, fv); break;
          case 2: glUniform2fv(loc, n, fv); break;
          case 3: glUniform3fv(loc, n, fv); break;
          default: glUniform4fv(loc, n, fv); break;
        }
      }
    }
  }
  // Per-draw helpers: the half-pixel shift into the target and the alpha test.
  const D3DVIEWPORT9& vp = st.s.viewport;
  float vw = vp.Width ? (float)vp.Width : 1.0f, vh = vp.Height ? (float)vp.Height : 1.0f;
  // Clip space is 2 units wide, so 1 / width is half a pixel: at 800 wide a pixel is 0.0025 and
  // the shift 0.00125. A zero size counts as 1 to avoid dividing by zero.
  float half[2] = {1.0f / vw, 1.0f / vh};
  if (memcmp(half, p->halfPixel, sizeof(half)) != 0) {
    memcpy(p->halfPixel, half, sizeof(half));
    glUniform2fv(p->halfPixelLocation, 1, half);
  }
  const DWORD* rs = st.s.renderStates;
  // Comparison functions start at 1, so 0 can mean that the test is off. Greater-or-equal (7) with
  // reference 0x80 is sent as {7, 128}.
  float alpha[2] = {rs[D3DRS_ALPHATESTENABLE] ? (float)rs[D3DRS_ALPHAFUNC] : 0.0f, (float)(rs[D3DRS_ALPHAREF] & 0xFF)};
  if (memcmp(alpha, p->alphaTest, sizeof(alpha)) != 0) {
    memcpy(p->alphaTest, alpha, sizeof(alpha));
    glUniform2fv(p->alphaTestLocation, 1, alpha);
  }
}
