// The agent's orders: release from hire (a registered agent only) and the
// switch of its duty.
entry 27 Release(int type) [title 60 "translateCommandReleaseAgent", value 10] {
  lastOrder.Set("release");
  owner.ReleaseAgentFromHire();
  return 0;
}

// The duty switch: the agent's own work (record value 145) on or off. A
// person's button of a bribing agent opens the bribe dialog instead, so
// the order reaches only agents of computer players.
entry 28 SwitchDuty(int type) [title 64 "translateCommandSwitchAgentDuty", value 13] {
  lastOrder.Set("switch duty");
  owner.SwitchAgentAI();
  return 0;
}
