// The agent's orders: release from hire (a registered agent only).
entry 27 Release(int type) [title 60 "translateCommandReleaseAgent", value 10] {
  lastOrder.Set("release");
  owner.ReleaseAgentFromHire();
  return 0;
}
