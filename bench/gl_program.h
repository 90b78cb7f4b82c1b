// A linked GL program from vertex and fragment source, for raw-GL baselines.
#pragma once

#include <epoxy/gl.h>

namespace benchgl {

inline GLuint Program(const char* vs, const char* fs) {
  auto compile = [](GLenum kind, const char* src) {
    GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    return sh;
  };
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, v);
  glAttachShader(p, f);
  glBindAttribLocation(p, 0, "iPosition");
  glBindFragDataLocation(p, 0, "oColor");
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  return p;
}

}  // namespace benchgl
