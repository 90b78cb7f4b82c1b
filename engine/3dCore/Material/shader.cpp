// The shader base: users, their queues, and creation by name.
#include <cstring>

#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/error.h"

// Keeps the list of materials that use a shader and reads draw counts and items out of those
// materials' own queues, so the shader itself stores no items. AddUser and RemoveUser change
// m_users, while counting, lookup and trimming walk whatever list m_activeUsers points at, which
// starts as m_users. CreateShader picks the kind by name: an ".efx" ending builds the effect
// shader, other names go to hooks, and an unset hook gives a warning and null.
c_SHADER::c_SHADER(const char* name) : m_activeUsers(&m_users) {
  memset(m_name, 0, sizeof(m_name));
  if (name) {
    strncpy(m_name, name, sizeof(m_name) - 1);
  }
  m_unnamed = name ? 0 : 1;
}

c_SHADER::~c_SHADER() {
  if (!m_users.empty()) ReportError(nullptr);
}

c_SHADER_PARAMS* c_SHADER::CreateDefaultParams(D3DAnimatedTexture*, D3DAnimatedTexture*) {
  ReportError(nullptr);
  return nullptr;
}

c_SHADER_PARAMS* c_SHADER::CreateParams(TexParser*) {
  ReportError(nullptr);
  return nullptr;
}

c_SHADER_PARAMS* c_SHADER::CreateNamedParams(const char*) { return CreateParams(nullptr); }

void c_SHADER::QueueWaterItem(c_MATERIAL*, void*, float, const c_AABB&) {}
void c_SHADER::DrawWater(c_MATERIAL*) {}

void c_SHADER::Release() {
  c_MATERIAL_MANAGER* manager = c_MATERIAL_MANAGER::Get();
  if (!manager) {
    ReportError(nullptr);
    return;
  }
  if (m_kind == SHADER_KIND_WATER)
    manager->ReleaseWaterShader(this);
  else
    manager->ReleaseShader(this);
}

// A second add of the same material is ignored, since a duplicate would count and draw its queue
// twice.
void c_SHADER::AddUser(c_MATERIAL* material) {
  for (c_MATERIAL* m : m_users)
    if (m == material) return;
  m_users.push_back(material);
}

void c_SHADER::RemoveUser(c_MATERIAL* material) {
  for (size_t i = 0; i < m_users.size(); ++i)
    if (m_users[i] == material) {
      m_users.erase(m_users.begin() + (ptrdiff_t)i);
      return;
    }
}

int32_t c_SHADER::GetQueuedCount() const {
  int32_t total = 0;
  for (const c_MATERIAL* m : *m_activeUsers) total += m->mainCount;
  return total;
}

int32_t c_SHADER::GetQueuedShadowCount() const {
  int32_t total = 0;
  for (const c_MATERIAL* m : *m_activeUsers) total += m->shadowCount;
  return total;
}

// Treats the users' queues as one list and walks n down through them. With counts 3 and 2, n = 4
// becomes 1 and picks the second item of the second user; n = 5 runs off the end, is reported and
// gives null.
c_DRAW_ITEM* c_SHADER::GetQueuedItem(int32_t n) const {
  if (n >= 0) {
    for (c_MATERIAL* m : *m_activeUsers) {
      if (n < m->mainCount) return &(*m->activeMainQueue)[(size_t)n];
      n -= m->mainCount;
    }
  }
  ReportError(nullptr);
  return nullptr;
}

// Shrinks a queue when less than half of it was used: 10 used of 21 shrinks to 10, 10 of 20 stays.
// The resize needs the count, so the count is zeroed last.
void c_SHADER::TrimQueues() {
  for (c_MATERIAL* m : *m_activeUsers) {
    if ((size_t)m->mainCount * 2 < m->mainQueue.size()) m->mainQueue.resize((size_t)m->mainCount);
    m->mainCount = 0;
  }
}

void c_SHADER::TrimShadowQueues() {
  for (c_MATERIAL* m : *m_activeUsers) {
    if ((size_t)m->shadowCount * 2 < m->shadowQueue.size()) m->shadowQueue.resize((size_t)m->shadowCount);
    m->shadowCount = 0;
  }
}

MaterialHooks g_MaterialHooks{};

c_SHADER* CreateShader(const char* name) {
  if (name && EndsWithNoCase(name, ".efx")) return new c_SHADER_EFX(name);
  if (name && strcmp(name, "font.$$$") == 0) {
    if (g_MaterialHooks.createFontShader) return g_MaterialHooks.createFontShader();
    LogWarning("No font shader for [%s] !", name);
    return nullptr;
  }
  if (g_MaterialHooks.createColorShader) return g_MaterialHooks.createColorShader(name);
  LogWarning("No colour shader for [%s] !", name ? name : "");
  return nullptr;
}
