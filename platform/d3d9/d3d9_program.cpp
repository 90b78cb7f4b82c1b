// Device entry points for GLSL programs.
#include "platform/d3d9/d3d9_backend.h"

// Forwards GLSL program calls to the device's backend and keeps the current program in the device
// state. Building and checking answer from the stored result once a program is built, so the
// backend sees only unbuilt ones.
bool D3D9_BuildProgram(IDirect3DDevice9* device, D3D9Program* program) {
  if (!device || !program) return false;
  if (program->built) return program->linked;
  return device->m_backend->ProgramBuild(program);
}

bool D3D9_CheckProgram(IDirect3DDevice9* device, D3D9Program* program) {
  if (!device || !program) return false;
  if (program->built) return program->linked;
  return device->m_backend->ProgramCheck(program);
}

void D3D9_ReleaseProgram(IDirect3DDevice9* device, D3D9Program* program) {
  if (!device || !program) return;
  // Cleared before the release so the state does not keep pointing at a program its owner may
  // delete next.
  if (device->m_state->program == program) device->m_state->program = nullptr;
  device->m_backend->ProgramRelease(program);
}

bool D3D9_ProgramsComeBackWithoutCompiling(IDirect3DDevice9* device) {
  return device && device->m_backend->ProgramsComeBackWithoutCompiling();
}

void D3D9_SetProgram(IDirect3DDevice9* device, D3D9Program* program) {
  if (device->m_state->program == program) return;
  device->m_state->program = program;
  device->m_state->Touch(D3D9_DIRTY_PROGRAM);
}

D3D9Program* D3D9_GetProgram(IDirect3DDevice9* device) { return device->m_state->program; }
