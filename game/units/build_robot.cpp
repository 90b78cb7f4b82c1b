#include "game/units/build_robot.h"

#include <cstdlib>

#include "game/objects/object_factory.h"

namespace build_robot {

enum : uint16_t { ORDER_BUILD = 44 };
// Cells between the robot and the site's centre from which it builds.
constexpr int32_t kReach = 3 * 256;

CBuildRobotHooks g_Hooks;

}  // namespace build_robot

using namespace build_robot;

CBuildRobotHooks& GetBuildRobotHooks() { return g_Hooks; }

void RegisterBuildRobotClass() { static CObjectFactoryRegistration<CBuildRobot> registration(CLASS_BUILD_ROBOT); }

CCommand* CBuildRobot::OwnBuildOrder() const {
  return !m_pScript && g_Hooks.placeSite && m_pCommand && m_pCommand->m_nType == ORDER_BUILD ? m_pCommand : nullptr;
}

int32_t CBuildRobot::StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) {
  if (!order || order->m_nType != ORDER_BUILD || m_pScript || !g_Hooks.placeSite)
    return CUnit::StartCommand(order, keepCurrent, extra);
  if (!IsAble() || !CActive::StartCommand(order, keepCurrent, extra)) return 0;
  StepBuildOrder();
  return 1;
}

void CBuildRobot::StepBuildOrder() {
  CCommand* order = OwnBuildOrder();
  if (!order || !m_pWorld) return;
  const int32_t x = order->m_nValues[0], y = order->m_nValues[1];
  const int32_t cx = x >> 8, cy = y >> 8;
  const int32_t tx = cx * 256 + 128, ty = cy * 256 + 128;
  const int32_t dx = std::abs(m_Pos.x - tx), dy = std::abs(m_Pos.y - ty);
  if ((dx > dy ? dx + dy / 2 : dy + dx / 2) > kReach) {
    // Drives there; a robot sent elsewhere heads back once it stands.
    if (GetState() == STATE_IDLE && !IsRequestPending(REQUEST_MOVE)) PostRequest(REQUEST_MOVE, tx, ty, -1);
    return;
  }
  order->AddRef();
  g_Hooks.placeSite(this, order->m_ParamIDs[0], cx, cy, static_cast<uint8_t>(order->m_nValues[2] & 0xFF));
  if (m_pCommand == order) CommandFinished(0);
  order->Release();
}

int32_t CBuildRobot::Update() {
  const int32_t alive = CUnit::Update();
  if (alive && (m_nFlags & OBJ_LIVE)) StepBuildOrder();
  return alive;
}
