// OpenGL side of user programs, called by the OpenGL backend.
#pragma once

#include "platform/d3d9/d3d9_backend.h"

bool D3D9GL_BuildProgram(D3D9Program* program);
void D3D9GL_ReleaseProgram(D3D9Program* program);
// Makes the program current (when bind) and sends what changed.
void D3D9GL_UseProgram(D3D9Program* program, const D3D9DeviceState& state, bool bind);
